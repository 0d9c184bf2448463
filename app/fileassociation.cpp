/*
 * Writes the desktop files that associate this program with its document type under a data
 * directory, and refreshes the desktop's databases when needed. FileAssociationFiles builds each
 * file's text in memory, with DesktopExecQuoted making the program path fit an Exec line.
 * RegisterFileAssociation compares each file with what is on disk and writes only the ones that
 * differ, using a temporary file and a rename. It then starts the matching database tool for the
 * MIME or applications folder, but only if a file in that folder was actually written.
 */
#include "app/fileassociation.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// The program's icon: a patch of two boxes joined by a wire over a dark tile.
constexpr const char* IconSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
    "  <rect x=\"2\" y=\"2\" width=\"60\" height=\"60\" rx=\"10\" fill=\"#24303c\"/>\n"
    "  <path d=\"M8 40 Q16 20 24 40 T40 40 T56 40\" fill=\"none\" stroke=\"#3fb6a8\" stroke-width=\"3\"/>\n"
    "  <rect x=\"10\" y=\"10\" width=\"18\" height=\"12\" rx=\"2\" fill=\"#e8e4d8\"/>\n"
    "  <rect x=\"36\" y=\"44\" width=\"18\" height=\"12\" rx=\"2\" fill=\"#e8e4d8\"/>\n"
    "  <line x1=\"19\" y1=\"22\" x2=\"45\" y2=\"44\" stroke=\"#f0a830\" stroke-width=\"2.5\"/>\n"
    "</svg>\n";

// An unopenable file yields an empty string, so Differs then treats a non-empty expected content
// as different.
std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing path, a directory or a failed status check all count as different, so the file gets
// written.
bool Differs(const std::filesystem::path& path, const std::string& content) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return true;
    return ReadWhole(path) != content;
}

// Writes beside the target and renames, so a reader never sees half a file.
bool WriteAtomically(const std::filesystem::path& path, const std::string& content) {
    std::error_code ec;
    // Errors are ignored here; if the directory is still missing, the ofstream below fails and the
    // function returns false.
    std::filesystem::create_directories(path.parent_path(), ec);
    // The temporary sits in the same directory, so the rename stays on one filesystem; for
    // tarnwave.desktop it is tarnwave.desktop.new.
    const std::filesystem::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << content;
        // Flushing before the check makes a failed write show on the stream here, while the
        // temporary can still be removed; the block then closes the file before the rename.
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    // A failed rename leaves the old target in place and removes the temporary.
    if (ec) std::filesystem::remove(temporary, ec);
    return !ec;
}

void StartTool(const char* name, const std::string& argument) {
    // The tool is looked up on PATH; when it is not installed, nothing is started and nothing is
    // reported.
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (program.isEmpty()) return;
    QProcess::startDetached(program, QStringList{QString::fromStdString(argument)});
}

}  // namespace

// A path such as /usr/bin/tarnwave has no reserved characters and comes back unchanged; an empty
// path still goes through the quoting and comes back as two double quotes.
std::string DesktopExecQuoted(const std::string& programPath) {
    // Desktop entry rules: an argument with reserved characters goes in double
    // quotes, where '"', '`', '$' and '\' take a backslash; the key's value
    // escaping then doubles every backslash once more.
    const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    if (programPath.find_first_of(reserved) == std::string::npos && !programPath.empty()) return programPath;
    std::string quoted = "\"";
    for (char c : programPath) {
        // Example: a\b becomes "a\\b" here, and then "a\\\\b" after the second pass below.
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::vector<TAssociationFile> FileAssociationFiles(const std::string& programPath) {
    const std::string mime =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" + std::string(DocumentMimeType) + "\">\n"
        "    <comment>Tarnwave Document</comment>\n"
        "    <icon name=\"application-x-tarnwave-document\"/>\n"
        "    <glob pattern=\"*.twp\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    const std::string desktop =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tarnwave\n"
        "Comment=Build, play and record modular audio patches\n"
        "Exec=" + DesktopExecQuoted(programPath) + " %f\n"
        "Icon=tarnwave\n"
        "Terminal=false\n"
        "Categories=AudioVideo;Audio;Music;\n"
        "MimeType=" + std::string(DocumentMimeType) + ";\n";
    return {
        {"mime/packages/tarnwave.xml", mime},
        {"applications/tarnwave.desktop", desktop},
        {"icons/hicolor/scalable/apps/tarnwave.svg", IconSvg},
        {"icons/hicolor/scalable/mimetypes/application-x-tarnwave-document.svg", IconSvg},
    };
}

// A relative or empty XDG_DATA_HOME is ignored; if HOME is also unset or empty, the result is
// ./.local/share.
std::string DefaultDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share";
}

int RegisterFileAssociation(const std::string& programPath, const std::string& dataDirectory, bool runTools) {
    try {
        const std::filesystem::path base = dataDirectory.empty() ? DefaultDataDirectory() : dataDirectory;
        int written = 0;
        bool mimeChanged = false, desktopChanged = false;
        // Icons are also written and counted, but they never trigger a tool run.
        for (const TAssociationFile& file : FileAssociationFiles(programPath)) {
            const std::filesystem::path path = base / file.relativePath;
            // A file that is already identical, or that fails to write, is skipped and not
            // counted.
            if (!Differs(path, file.content) || !WriteAtomically(path, file.content)) continue;
            ++written;
            // rfind with position 0 tests for a prefix, so mime/packages/tarnwave.xml sets
            // mimeChanged.
            mimeChanged = mimeChanged || file.relativePath.rfind("mime/", 0) == 0;
            desktopChanged = desktopChanged || file.relativePath.rfind("applications/", 0) == 0;
        }
        // The tool runs on the top-level mime folder, not on the packages subfolder the XML was
        // written into.
        if (runTools && mimeChanged) StartTool("update-mime-database", (base / "mime").string());
        if (runTools && desktopChanged) StartTool("update-desktop-database", (base / "applications").string());
        return written;
    } catch (...) {
        return 0;  // the association is a convenience: start-up goes on without it
    }
}
