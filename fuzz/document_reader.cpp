// The document reader on any text: every section, contraption record, property
// group, preset list, editor state and connection line, with every kind of the
// program registered. A document naming a SoundOut would create its recording
// file wherever the text says, so such inputs are left out.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "app/document.h"
#include "app/headlessview.h"
#include "framework/contraption.h"
#include "framework/soundfilepaths.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("SoundOut") != std::string::npos) return -1;
    static std::ostringstream messages;
    static TSoundFilePaths paths;
    static THeadlessDocumentView view(fuzzing::Engine(), &messages);
    static QWDocument document(fuzzing::Engine(), view, &paths);
    TContraptionFactory::Instance();  // every kind registered

    std::istringstream in(text);
    document.ReadDocument(in);
    // What was read writes out, and that text reads back to the same document.
    std::ostringstream written;
    document.WriteDocument(written);
    std::istringstream again(written.str());
    document.ReadDocument(again);
    std::ostringstream rewritten;
    document.WriteDocument(rewritten);
    if (rewritten.str() != written.str()) std::abort();
    document.Clear();
    messages.str({});
    return 0;
}
