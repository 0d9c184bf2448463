// Build helper: writes the desktop association files (mime package, desktop
// entry, icons) for a program installed at PROGRAM into DIRECTORY, laid out as
// below a data directory, so that the install step copies the same files the
// program writes for its user at start.
//
//   tw_write_association DIRECTORY PROGRAM
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/fileassociation.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tw_write_association DIRECTORY PROGRAM\n";
        return 2;
    }
    for (const TAssociationFile& file : FileAssociationFiles(argv[2])) {
        const std::filesystem::path path = std::filesystem::path(argv[1]) / file.relativePath;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file.content;
        if (!out) {
            std::cerr << "tw_write_association: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
