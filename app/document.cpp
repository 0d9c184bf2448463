/*
 * Holds one open patch document and moves it between the file, the patcher view, the audio engine
 * and an undo history. The text format is a ".twp VERSION" header, then keyword lines, each
 * followed by tab-led lines, up to "end", with CRLF line ends. Reading checks the header first and
 * clears nothing until the file is known to be readable. Body lines that cannot be used are
 * collected as problems and marked the document partly read. Undo and redo store whole document
 * texts, which ApplyText reconciles with the live patch by name instead of rebuilding it. Saving
 * replaces the file in one rename. QWDocumentQueries puts the questions to the user, and
 * NXDocumentManager orders the asking, saving and opening around them.
 */
#include "app/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <locale>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "framework/soundfilepaths.h"
#include "audio/AudioEngine.h"
#include "framework/contraption.h"

namespace {
// Dialog filters as alternating description and pattern fields separated by '|'.
constexpr const char* DocumentFilter = "Tarnwave document (*.twp)|*.twp|All files (*.*)|*.*";
constexpr const char* SaveFilter = "Tarnwave document (*.twp)|*.twp|All documents (*.*)|*.*";

}  // namespace

// Writes the file so that a failure never destroys what was there: the text goes
// to a new file beside it, reaches the disk, and only then replaces the old file
// in one rename. False when any step fails; the old file is then untouched.
bool ReplaceFile(const std::string& path, std::string_view content) {
    // An empty path is refused before any file system call.
    if (path.empty()) return false;
    std::string target = path;
    std::error_code ec;
    // Saving through a symbolic link replaces the file it points to, not the link.
    if (std::filesystem::is_symlink(path, ec)) {
        // canonical follows the whole chain of links. If it fails, target stays the link's own
        // path, and the rename later replaces the link itself.
        const auto resolved = std::filesystem::canonical(path, ec);
        if (!ec) target = resolved.string();
    }
    struct stat old {};
    // stat follows links. An existing directory or device is refused; a missing file is fine and
    // just has no permissions to copy.
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) return false;

    const std::size_t slash = target.rfind('/');
    // The directory is kept so the rename can be flushed later. "song.twp" gives ".", "/song.twp"
    // gives "/", and "/d/song.twp" gives "/d". The prefix keeps the slash so the temporary file
    // lands beside the target.
    const std::string directory =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : target.substr(0, slash));
    const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    // The atomic counter keeps two saves in this process from picking the same name, and the pid
    // keeps other processes from doing so.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // For "/d/song.twp", process 412 and counter 0, the name is "/d/.song.twp.tmp412-0".
        temp = prefix + "." + base + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // O_EXCL fails with EEXIST when the name is taken, which leads to the next counter value;
        // any other error ends the save at once. After 100 taken names the save gives up. A new
        // file gets mode 0666, less the umask.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    if (hadOld) {
        // Keep the old file's permissions and, where allowed, its owner.
        (void)::fchmod(fd, old.st_mode & 07777);
        // Only the superuser may give a file away, so others skip the call.
        if (::geteuid() == 0) (void)::fchown(fd, old.st_uid, old.st_gid);
    }
    bool ok = true;
    const char* data = content.data();
    std::size_t left = content.size();
    while (ok && left > 0) {
        // write may take fewer bytes than asked, so the loop moves on by what was written. An
        // interrupted call is retried.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // The content reaches the disk before any name points at it, so a crash leaves either the old
    // file or the complete new one.
    ok = ok && ::fsync(fd) == 0;
    // close is evaluated first, so the descriptor is closed even after an earlier failure.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    // The rename is the last step that can fail, so on any failure only the temporary file needs
    // removing and the target is unchanged.
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory.
    const int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        (void)::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Takes the engine's lock around the delete, so nothing else holding that lock sees the
// contraption while it is being destroyed. A null pointer does nothing.
void DestroyContraption(TAudioEngineModule& engine, TWeavingContraption* contraption) {
    if (!contraption) return;
    std::lock_guard<TAudioEngineModule> lock(engine);
    delete contraption;
}

// ---------------------------------------------------------------------------
// QWDocument

QWDocument::QWDocument(TAudioEngineModule& engine, TDocumentView& view, TSoundFilePaths* paths)
    : engine_(engine), view_(view), paths_(paths ? *paths : SoundFilePaths()) {
    // Steps that change one value are named after its property.
    history_.SetPropertyNamer([](const std::string& contraption, std::size_t index) {
        // The name is looked up when a step is named, not when the namer is set. An unknown
        // contraption gives an empty name.
        const TWeavingContraption* c = TContraptionFactory::Instance().FindContraption(contraption);
        return c ? c->Processor()->Properties().Name(static_cast<int>(index)) : std::string();
    });
}

// Unlike SetTempo, this updates the view, skips the range check and leaves the modified flag
// alone. Callers that read a tempo from text clamp it first.
void QWDocument::ApplyTempo(int tempo) {
    tempo_ = tempo;
    view_.ShowTempo(tempo);
    engine_.Context().SetSamplesPerTick(SGSamplesPerTickForTempo(tempo));
}

// An out-of-range tempo changes nothing and returns false. A valid one retunes the engine and
// marks the document changed, but does not update the tempo box.
bool QWDocument::SetTempo(int tempo) {
    if (tempo < MinTempo || tempo > MaxTempo) return false;
    tempo_ = tempo;
    engine_.Context().SetSamplesPerTick(SGSamplesPerTickForTempo(tempo));
    modified_ = true;
    return true;
}

// The tempo is reset before the history takes its snapshot, so the first undo state holds the
// default tempo and an empty patch.
void QWDocument::Clear() {
    view_.ClearPatcher();
    bindings_.clear();
    path_.clear();
    ApplyTempo(DefaultTempo);
    TContraptionFactory::Instance().ResetNumbers();
    view_.RefreshAudioControls();
    history_.Reset(Text());
}

void QWDocument::ShowError(const std::string& text, const std::string& caption) {
    view_.ShowMessage(text, caption, mbOK, miError);
}

// Cuts at the first dot, so "/d/my.song.twp" shows as "my".
std::string QWDocument::DisplayName() const {
    if (path_.empty()) return "Untitled";
    const std::size_t slash = path_.rfind('/');
    std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

std::string QWDocument::CaptionText() const { return DisplayName() + " - Tarnwave"; }

void QWDocument::UpdateCaption() { view_.SetCaption(CaptionText()); }

namespace {
// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> LoadFile(const std::string& path) {
    // Binary mode keeps "\r\n" as written; TLineReader removes the '\r'.
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    // bad() catches a read error part way through, which would otherwise return a truncated text
    // as if it were whole.
    if (file.bad()) return std::nullopt;
    return std::move(text).str();
}

}  // namespace

// The document's lines one by one, counting them for the messages.
class TLineReader {
public:
    // Reads lines one at a time and counts them from 1, the header included, so problem messages
    // name the same line numbers as the file.
    explicit TLineReader(std::istream& in) : in_(in) {}
    // The next line without its line end; false at the end of the text.
    bool Next(std::string& line) {
        line.clear();
        // Once the stream has hit its end, for example after a last line with no line feed, it
        // returns false.
        if (!in_.good()) return false;
        std::getline(in_, line);
        // The empty piece after a final '\n' is not a line: "a\n" gives one line, while "a" alone
        // still gives one.
        if (in_.bad() || (in_.eof() && line.empty())) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++number_;
        return true;
    }
    // Whether the next line begins with a tab (a line of the current section).
    bool NextIsTabbed() { return in_.peek() == '\t'; }
    int Number() const { return number_; }

private:
    std::istream& in_;
    int number_ = 0;
};

namespace {
// The integer a line of the tempo or pane sections holds after its tab.
std::optional<int> LineInteger(const std::string& line) {
    // The classic locale rules out digit grouping. >> skips the leading tab and stops at trailing
    // text, so "\t120abc" gives 120.
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    int value = 0;
    if (!(in >> value)) return std::nullopt;
    return value;
}
}  // namespace

// On failure it records why in readStatus_ and shows the error. On success it returns the text
// without parsing the body; the body is checked later, line by line.
std::optional<std::string> QWDocument::LoadDocumentText(const std::string& path) {
    std::optional<std::string> text = LoadFile(path);
    if (!text) {
        readStatus_ = rsCannotOpen;
        ShowError(std::string(OpenErrorText) + "\n" + path, DocumentCaption);
        return std::nullopt;
    }
    const TReadStatus status = CheckHeader(*text);
    if (status != rsRead) {
        readStatus_ = status;
        ShowError(std::string(status == rsNotDocument ? NotDocumentText : NewerVersionText) + "\n\n" + path,
                  ReadErrorCaption);
        return std::nullopt;
    }
    return text;
}

// Touches the current patch only after LoadDocumentText succeeds. Problems found in the body still
// return true, after they have been reported.
bool QWDocument::Open(const std::string& path) {
    // Nothing is cleared before the file is known to be a document this version
    // reads: a wrong choice in the open dialog must not cost the patch on screen.
    const std::optional<std::string> text = LoadDocumentText(path);
    if (!text) return false;
    path_ = path;
    paths_.SetDocumentDialogDirectory(path);
    // Set before reading as well, so that contraptions resolving sound files
    // while they are read look beside this document.
    paths_.SetDocumentDirectory(path);
    std::istringstream in(*text);
    readStatus_ = ReadDocument(in);
    UpdateCaption();
    paths_.SetDocumentDirectory(path);
    ReportReadProblems();
    return true;
}

// Rereads the document's own file in place, keeping its path and caption.
bool QWDocument::Read() {
    const std::optional<std::string> text = LoadDocumentText(path_);
    if (!text) return false;
    std::istringstream in(*text);
    readStatus_ = ReadDocument(in);
    ReportReadProblems();
    return true;
}

// Checks only the first line. Its first word must be exactly ".twp", followed by blanks and a
// number. ".twp 0.5\r" passes, because from_chars stops at the '\r'. ".twp", ".twp x" and "twp
// 0.5" are not documents.
TReadStatus QWDocument::CheckHeader(std::string_view text) {
    const std::string_view header = text.substr(0, text.find('\n'));
    const std::size_t space = header.find(' ');
    if (space == std::string_view::npos || header.substr(0, space) != ".twp") return rsNotDocument;
    const char* first = header.data() + space;
    const char* last = header.data() + header.size();
    while (first < last && (*first == ' ' || *first == '\t')) ++first;
    double version = 0.0;
    const auto r = std::from_chars(first, last, version);
    if (r.ec != std::errc() || !std::isfinite(version)) return rsNotDocument;
    return version > NewestReadableVersion ? rsNewerVersion : rsRead;
}

std::string QWDocument::ReadProblemsText() const {
    // A message box lists a screenful; the rest is counted.
    constexpr std::size_t MaxListed = 20;
    // Shows at most MaxListed problems; for 23 problems the last line reads "... and 3 more".
    std::string text = "Some lines of \"" + path_ + "\" could not be read and were left out:\n";
    for (std::size_t i = 0; i < problems_.size() && i < MaxListed; ++i)
        text += "\nline " + std::to_string(problems_[i].line) + ": " + problems_[i].what;
    if (problems_.size() > MaxListed)
        text += "\n... and " + std::to_string(problems_.size() - MaxListed) + " more";
    return text;
}

void QWDocument::ReportReadProblems() {
    if (problems_.empty()) return;
    view_.ShowMessage(ReadProblemsText(), ReadErrorCaption, mbOK, miWarning);
}

// Returns rsNotDocument only for a bad header. A body with problems still returns rsRead, and
// partlyRead_ marks it. Clear empties path_, so the path is saved first and restored after.
TReadStatus QWDocument::ReadDocument(std::istream& in) {
    in.imbue(std::locale::classic());
    const std::string path = path_;
    Clear();
    path_ = path;
    problems_.clear();
    partlyRead_ = false;

    TLineReader lines(in);
    std::string header;
    // The header is checked again here because this reader can be given any stream, not just text
    // that LoadDocumentText has checked.
    if (!lines.Next(header) || CheckHeader(header) != rsRead) return rsNotDocument;

    // Comes after the header check, so the early return leaves no long operation unended.
    view_.BeginLongOperation();
    std::string keyword;
    // Contraption records that were left out, so that their wires can say why
    // they were left out too.
    std::set<std::string> leftOut;
    while (lines.Next(keyword)) {
        // Text after "end" is ignored. A document with no "end" is read to the end of the text.
        if (keyword == "end") break;
        if (keyword == "tempo:" || keyword == "splitter:") {
            std::string line;
            // When the value line is missing, the problem is reported at the keyword's line
            // number.
            const std::optional<int> value = lines.Next(line) ? LineInteger(line) : std::nullopt;
            if (!value) {
                AddProblem(lines.Number(), keyword == "tempo:" ? "the tempo could not be read"
                                                               : "the patcher pane's width could not be read");
            } else if (keyword == "tempo:") {
                // A tempo outside the tempo box's range cannot be played (0 has no
                // tick length at all): the nearest playable tempo is taken.
                ApplyTempo(std::clamp(*value, MinTempo, MaxTempo));
            } else {
                // A "splitter:" section sets the same width as the first line of "visual1:".
                view_.SetPatcherPaneWidth(*value);
            }
        } else if (keyword == "visual1:") {
            ReadVisual(lines);
        } else if (keyword == "contraptions:") {
            ReadContraptions(lines, leftOut);
        } else if (keyword == "connections:") {
            ReadConnections(lines, leftOut);
        } else if (keyword == "controllers:") {
            ReadControllers(lines);
        } else {
            // An unknown section is skipped without a problem being recorded, so sections this
            // version does not know are passed over quietly.
            std::string skipped;
            while (lines.NextIsTabbed() && lines.Next(skipped)) {
            }
        }
    }
    view_.EndLongOperation();
    partlyRead_ = !problems_.empty();
    // The snapshot is the text written back from what was read. Undo cannot go back before the
    // open, and lines that were left out are not part of that snapshot.
    history_.Reset(Text());
    return rsRead;
}

void QWDocument::AddProblem(int line, std::string what) { problems_.push_back({line, std::move(what)}); }

// Three lines: the patcher pane width, then whether the patcher pane and the properties pane are
// shown, each 0 or 1. A bad line abandons the section with nothing applied. Its remaining tab-led
// lines then reach ReadDocument as an unknown keyword and are skipped.
void QWDocument::ReadVisual(TLineReader& lines) {
    std::string line;
    int values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const std::optional<int> value = lines.Next(line) ? LineInteger(line) : std::nullopt;
        if (!value || (i > 0 && *value != 0 && *value != 1)) {
            AddProblem(lines.Number(), "the pane layout could not be read");
            return;
        }
        values[i] = *value;
    }
    view_.ShowPanes(values[1] == 1, values[2] == 1);
    view_.SetPatcherPaneWidth(values[0]);
}

namespace {
// A line of the controllers section: channel, controller, contraption, control.
std::optional<TControllerBinding> ParseBinding(const std::string& line) {
    // All four fields are read before one check. Channel 1..16 and controller 0..127 follow MIDI's
    // ranges. "\t1\t7\tOsc\tgain" is accepted; a channel of 0 or a missing control name is
    // refused.
    std::istringstream in(line);
    in.imbue(std::locale::classic());
    TControllerBinding b;
    in >> b.channel >> b.controller;
    b.contraption = ReadNameToken(in);
    b.control = ReadNameToken(in);
    if (in.fail() || b.channel < 1 || b.channel > 16 || b.controller < 0 || b.controller > 127 ||
        b.contraption.empty() || b.control.empty())
        return std::nullopt;
    return b;
}
}  // namespace

void QWDocument::ReadControllers(TLineReader& lines) {
    std::string line;
    while (lines.NextIsTabbed() && lines.Next(line)) {
        const std::optional<TControllerBinding> binding = ParseBinding(line);
        if (!binding)
            AddProblem(lines.Number(), "a MIDI controller binding could not be read");
        else
            BindController(*binding);
    }
}

// Keeps one binding per channel and controller and one per control. With (1,7,Osc,gain) already
// bound, binding (1,7,Filt,cut) or (2,10,Osc,gain) removes it first.
void QWDocument::BindController(const TControllerBinding& binding) {
    std::erase_if(bindings_, [&](const TControllerBinding& b) {
        return (b.channel == binding.channel && b.controller == binding.controller) ||
               (b.contraption == binding.contraption && b.control == binding.control);
    });
    bindings_.push_back(binding);
}

// Returns whether any binding was removed.
bool QWDocument::ForgetController(const std::string& contraption, const std::string& control) {
    return std::erase_if(bindings_, [&](const TControllerBinding& b) {
               return b.contraption == contraption && b.control == control;
           }) > 0;
}

// Moves the bindings to the new contraption name so they survive a rename.
void QWDocument::RenameControllerBindings(const std::string& from, const std::string& to) {
    for (TControllerBinding& b : bindings_)
        if (b.contraption == from) b.contraption = to;
}

void QWDocument::ReadContraptions(TLineReader& lines, std::set<std::string>& leftOut) {
    TContraptionFactory& factory = TContraptionFactory::Instance();
    std::string line;
    while (lines.NextIsTabbed() && lines.Next(line)) {
        std::istringstream record(line);
        record.imbue(std::locale::classic());
        std::string problem;
        // When ReadRecord fails, the line is read again here only to name the record in the
        // message and in leftOut.
        TWeavingContraption* c = factory.ReadRecord(&engine_, record, &problem);
        if (!c) {
            std::istringstream names(line);
            const std::string kind = ReadNameToken(names);
            const std::string name = ReadNameToken(names);
            if (!name.empty()) leftOut.insert(name);
            // A record with no name is reported by its kind instead.
            AddProblem(lines.Number(), (name.empty() ? kind : name) + ": " + problem);
            continue;
        }
        {
            // The context is set under the engine's lock, the same lock DestroyContraption takes.
            std::lock_guard<TAudioEngineModule> lock(engine_);
            c->Processor()->SetContext(&engine_.Context());
        }
        view_.AddNode(c->EditorState().nodeX, c->EditorState().nodeY, *c);
    }
}

namespace {
// Connects the wires in one go (the graph's order worked out once, not once a
// wire) and shows each one the graph took between its nodes.
void ConnectAndShow(TAudioEngineModule& engine, TDocumentView& view,
                    const std::vector<TAudioEngineModule::TPipeWire>& wires,
                    const std::vector<std::pair<int, int>>& nodes) {
    // connected gets one flag per wire. wires and nodes share indices, and only the wires the
    // engine accepted appear in the view.
    std::vector<char> connected;
    engine.ConnectPipes(wires, connected);
    for (std::size_t i = 0; i < wires.size(); ++i)
        if (connected[i]) view.AddConnection(nodes[i].first, wires[i].outlet, nodes[i].second, wires[i].inlet);
}
}  // namespace

// Only unreadable lines and wires to left-out contraptions are reported. Wires to unknown names,
// contraptions with no node, out-of-range outlets or inlets, and taken inlets are dropped without
// a message. occupied starts from the connections already in the view.
void QWDocument::ReadConnections(TLineReader& lines, const std::set<std::string>& leftOut) {
    // Names, nodes and taken inlets are looked up in tables made once, so that a
    // large document reads in time proportional to its size. Where names or
    // contraptions repeat, the first one counts, as in a search from the start.
    std::unordered_map<std::string, TWeavingContraption*> byName;
    for (TWeavingContraption* c : TContraptionFactory::Instance().Contraptions()) byName.emplace(c->Name(), c);
    std::unordered_map<const TWeavingContraption*, int> nodeOf;
    for (int i = 0; i < view_.NodeCount(); ++i) nodeOf.emplace(view_.NodeContraption(i), i);
    // An inlet takes one wire, as in the patcher pane: a second line into the
    // same inlet would leave a wire the engine no longer has.
    std::set<std::pair<int, int>> occupied;
    for (int w = 0; w < view_.ConnectionCount(); ++w) {
        const TDocumentWire wire = view_.Connection(w);
        occupied.emplace(wire.destinationNode, wire.inlet);
    }
    // Returns none when the key is absent, which avoids writing out find and end at each lookup.
    auto find = [](const auto& table, const auto& key, auto none) {
        const auto it = table.find(key);
        return it == table.end() ? none : it->second;
    };
    std::vector<TAudioEngineModule::TPipeWire> wires;
    std::vector<std::pair<int, int>> nodes;  // each wire's source and destination nodes
    std::string line;
    while (lines.NextIsTabbed() && lines.Next(line)) {
        std::istringstream wireText(line);
        wireText.imbue(std::locale::classic());
        const std::string sourceName = ReadNameToken(wireText);
        int outlet = -1, inlet = -1;
        wireText >> outlet;
        const std::string destinationName = ReadNameToken(wireText);
        wireText >> inlet;
        // A missing number sets failbit, so a line with a name but no outlet lands here.
        if (wireText.fail()) {
            AddProblem(lines.Number(), "a wire could not be read");
            continue;
        }
        const bool sourceLeftOut = leftOut.count(sourceName) != 0;
        if (sourceLeftOut || leftOut.count(destinationName)) {
            AddProblem(lines.Number(), "the wire from " + sourceName + " to " + destinationName + ": " +
                                           (sourceLeftOut ? sourceName : destinationName) + " was left out");
            continue;
        }

        TWeavingContraption* source = find(byName, sourceName, static_cast<TWeavingContraption*>(nullptr));
        TWeavingContraption* destination = find(byName, destinationName, static_cast<TWeavingContraption*>(nullptr));
        if (!source || !destination) continue;
        const int sourceNode = find(nodeOf, source, -1);
        const int destinationNode = find(nodeOf, destination, -1);
        if (sourceNode < 0 || destinationNode < 0) continue;
        if (outlet < 0 || outlet >= source->Processor()->OutletCount() || inlet < 0 ||
            inlet >= destination->Processor()->InletCount())
            continue;
        // The first line into an inlet wins: with two lines into Mix inlet 0, the later one is
        // dropped.
        if (occupied.count({destinationNode, inlet})) continue;
        wires.push_back({source, outlet, destination, inlet});
        nodes.emplace_back(sourceNode, destinationNode);
        occupied.emplace(destinationNode, inlet);
    }
    ConnectAndShow(engine_, view_, wires, nodes);
}

namespace {
// A document text as its parts, for comparing two states of one patch.
struct TDocumentParts {
    std::optional<int> tempo;
    std::vector<std::string> visual;  // the three lines, when there are
    std::vector<std::string> records, names, kinds;
    struct Wire {
        std::string source, destination;
        int outlet, inlet;
        bool operator==(const Wire&) const = default;
        auto operator<=>(const Wire&) const = default;
    };
    std::vector<Wire> wires;
    std::vector<TControllerBinding> bindings;
};

// A lenient reader that records no problems. It does not check the header, drops wire and binding
// lines it cannot read, and leaves tempo empty when its line is not a number.
TDocumentParts Parts(const std::string& text) {
    TDocumentParts parts;
    std::istringstream in(text);
    TLineReader lines(in);
    std::string line;
    lines.Next(line);  // the header
    while (lines.Next(line)) {
        if (line == "end") break;
        std::string value;
        if (line == "tempo:") {
            if (lines.Next(value)) parts.tempo = LineInteger(value);
        } else if (line == "visual1:") {
            for (int i = 0; i < 3 && lines.Next(value); ++i) parts.visual.push_back(value);
        } else if (line == "contraptions:") {
            while (lines.NextIsTabbed() && lines.Next(value)) {
                std::istringstream record(value);
                parts.kinds.push_back(ReadNameToken(record));
                parts.names.push_back(ReadNameToken(record));
                parts.records.push_back(value);
            }
        } else if (line == "connections:") {
            while (lines.NextIsTabbed() && lines.Next(value)) {
                std::istringstream wire(value);
                wire.imbue(std::locale::classic());
                TDocumentParts::Wire w{ReadNameToken(wire), {}, -1, -1};
                wire >> w.outlet;
                w.destination = ReadNameToken(wire);
                wire >> w.inlet;
                if (wire) parts.wires.push_back(w);
            }
        } else if (line == "controllers:") {
            while (lines.NextIsTabbed() && lines.Next(value))
                if (const std::optional<TControllerBinding> b = ParseBinding(value)) parts.bindings.push_back(*b);
        } else {
            while (lines.NextIsTabbed() && lines.Next(value)) {
            }
        }
    }
    return parts;
}
}  // namespace

// The current patch as document text, used for the history's snapshots and for ApplyText's
// comparisons.
std::string QWDocument::Text() {
    std::ostringstream out;
    WriteDocument(out);
    return std::move(out).str();
}

void QWDocument::ApplyText(const std::string& text) {
    // now is taken before anything changes; its records are what decide, later, that a contraption
    // needs no update.
    const TDocumentParts now = Parts(Text()), wanted = Parts(text);
    view_.BeginLongOperation();
    bindings_ = wanted.bindings;
    // Comparing optionals means a tempo that reads the same as now is not applied again.
    if (wanted.tempo && wanted.tempo != now.tempo) ApplyTempo(std::clamp(*wanted.tempo, MinTempo, MaxTempo));
    if (wanted.visual.size() == 3 && wanted.visual != now.visual) {
        const auto width = LineInteger(wanted.visual[0]);
        view_.ShowPanes(LineInteger(wanted.visual[1]) == 1, LineInteger(wanted.visual[2]) == 1);
        if (width) view_.SetPatcherPaneWidth(*width);
    }

    // Contraptions that go, or whose kind changed with their name, go first
    // (with their wires); then the others take their records' values and the
    // new ones are made, as the reader makes them.
    std::unordered_map<std::string, std::size_t> wantedIndex;
    for (std::size_t i = 0; i < wanted.names.size(); ++i) wantedIndex.emplace(wanted.names[i], i);
    // Runs backwards, so removing a node does not shift the indices still to be visited.
    for (int node = view_.NodeCount() - 1; node >= 0; --node) {
        const TWeavingContraption* c = view_.NodeContraption(node);
        const auto it = c ? wantedIndex.find(c->Name()) : wantedIndex.end();
        // A name reused by a different kind counts as a new contraption: the old one goes and the
        // wanted record makes a fresh one.
        if (it == wantedIndex.end() || wanted.kinds[it->second] != c->Maker()->KindName()) view_.RemoveNode(node);
    }
    std::unordered_map<std::string, std::string> currentRecord;
    for (std::size_t i = 0; i < now.names.size(); ++i) currentRecord.emplace(now.names[i], now.records[i]);
    // Built after the removals, so every index is a node that still exists.
    std::unordered_map<std::string, int> nodeOf;
    for (int node = 0; node < view_.NodeCount(); ++node)
        if (const TWeavingContraption* c = view_.NodeContraption(node)) nodeOf.emplace(c->Name(), node);
    TContraptionFactory& factory = TContraptionFactory::Instance();
    for (std::size_t i = 0; i < wanted.records.size(); ++i) {
        std::istringstream record(wanted.records[i]);
        record.imbue(std::locale::classic());
        const auto found = nodeOf.find(wanted.names[i]);
        if (found != nodeOf.end()) {
            const auto same = currentRecord.find(wanted.names[i]);
            // A contraption whose record text is unchanged is left alone.
            if (same != currentRecord.end() && same->second == wanted.records[i]) continue;
            TWeavingContraption* c = view_.NodeContraption(found->second);
            c->ApplyRecord(record);
            int x = 0, y = 0;
            view_.NodePosition(found->second, x, y);
            if (x != c->EditorState().nodeX || y != c->EditorState().nodeY)
                view_.SetNodePosition(found->second, c->EditorState().nodeX, c->EditorState().nodeY);
            continue;
        }
        // A record the factory cannot make is skipped without a message. A new contraption joins
        // nodeOf so the wires below can reach it.
        TWeavingContraption* c = factory.ReadRecord(&engine_, record);
        if (!c) continue;
        {
            std::lock_guard<TAudioEngineModule> lock(engine_);
            c->Processor()->SetContext(&engine_.Context());
        }
        nodeOf[wanted.names[i]] = view_.AddNode(c->EditorState().nodeX, c->EditorState().nodeY, *c);
    }

    // Wires: those that are not wanted go, the missing ones are made.
    auto nameOf = [this](int node) {
        const TWeavingContraption* c = view_.NodeContraption(node);
        return c ? c->Name() : std::string();
    };
    auto wireAt = [&](int index) {
        const TDocumentWire w = view_.Connection(index);
        return TDocumentParts::Wire{nameOf(w.sourceNode), nameOf(w.destinationNode), w.outlet, w.inlet};
    };
    // Looked up in sets, and the missing ones connected in one go: a patch of
    // thousands of wires comes back without a search or a new order per wire.
    const std::set<TDocumentParts::Wire> wantedSet(wanted.wires.begin(), wanted.wires.end());
    // Backwards again, so each removal leaves the lower indices still to visit unchanged.
    for (int w = view_.ConnectionCount() - 1; w >= 0; --w)
        if (!wantedSet.count(wireAt(w))) view_.RemoveConnection(w);
    std::set<TDocumentParts::Wire> present;
    for (int i = 0; i < view_.ConnectionCount(); ++i) present.insert(wireAt(i));
    std::vector<TAudioEngineModule::TPipeWire> missing;
    std::vector<std::pair<int, int>> missingNodes;
    for (const TDocumentParts::Wire& w : wanted.wires) {
        // present also keeps a wire listed twice in the wanted text from being connected twice.
        if (present.count(w)) continue;
        const auto source = nodeOf.find(w.source), destination = nodeOf.find(w.destination);
        // A wire whose contraption could not be made is skipped.
        if (source == nodeOf.end() || destination == nodeOf.end()) continue;
        present.insert(w);
        missing.push_back({view_.NodeContraption(source->second), w.outlet, view_.NodeContraption(destination->second),
                           w.inlet});
        missingNodes.emplace_back(source->second, destination->second);
    }
    ConnectAndShow(engine_, view_, missing, missingNodes);

    // Both in the wanted order, which is the order the document is written in.
    std::vector<int> nodeOrder, wireOrder;
    std::vector<bool> placed(static_cast<std::size_t>(view_.NodeCount()), false);
    nodeOf.clear();
    for (int node = 0; node < view_.NodeCount(); ++node) nodeOf.emplace(nameOf(node), node);
    for (const std::string& name : wanted.names) {
        const auto it = nodeOf.find(name);
        if (it != nodeOf.end() && !placed[static_cast<std::size_t>(it->second)]) {
            nodeOrder.push_back(it->second);
            placed[static_cast<std::size_t>(it->second)] = true;
        }
    }
    for (int node = 0; node < view_.NodeCount(); ++node)
        if (!placed[static_cast<std::size_t>(node)]) nodeOrder.push_back(node);
    std::vector<bool> wirePlaced(static_cast<std::size_t>(view_.ConnectionCount()), false);
    // Each wanted wire takes the first connection equal to it that is not yet placed, so duplicate
    // wires keep their count. This loop takes time proportional to wanted wires times connections.
    for (const TDocumentParts::Wire& w : wanted.wires)
        for (int i = 0; i < view_.ConnectionCount(); ++i)
            if (!wirePlaced[static_cast<std::size_t>(i)] && wireAt(i) == w) {
                wireOrder.push_back(i);
                wirePlaced[static_cast<std::size_t>(i)] = true;
                break;
            }
    for (int i = 0; i < view_.ConnectionCount(); ++i)
        if (!wirePlaced[static_cast<std::size_t>(i)]) wireOrder.push_back(i);
    // After this, Text() writes nodes and wires in the wanted order, so the restored state's text
    // matches the history snapshot.
    view_.ReorderPatch(nodeOrder, wireOrder);
    view_.EndLongOperation();
    view_.RefreshAudioControls();
}

// Writes the header and the chosen nodes with the wires that run between them, leaving out the
// tempo, the pane layout and the controller bindings.
std::string QWDocument::SelectionText(const std::vector<int>& nodes) {
    const std::set<int> chosen(nodes.begin(), nodes.end());
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << ".twp 0.5\r\n";
    WritePatch(out, &chosen);
    return std::move(out).str();
}

// Returns nothing for a text that is not a readable patch. It returns an empty list when a maker
// refuses to make another contraption, and otherwise the indices of the new nodes, offset by dx
// and dy. Wires are matched by the names in the pasted text.
std::optional<std::vector<int>> QWDocument::PasteText(const std::string& text, int dx, int dy) {
    if (CheckHeader(text) != rsRead) return std::nullopt;
    const TDocumentParts parts = Parts(text);
    if (parts.records.empty()) return std::nullopt;
    TContraptionFactory& factory = TContraptionFactory::Instance();
    // Every kind is checked before any contraption is made.
    for (const std::string& kind : parts.kinds)
        if (!factory.FindMaker(kind)) return std::nullopt;
    // Every contraption is made and takes its record before any joins the patch,
    // so that a text that cannot be read whole changes nothing.
    std::vector<std::unique_ptr<TWeavingContraption>> made;
    std::unordered_map<std::string, TWeavingContraption*> renamed;
    bool refused = false;
    for (std::size_t i = 0; i < parts.records.size() && !refused; ++i) {
        std::unique_ptr<TWeavingContraption> c(factory.CreateByKind(&engine_, parts.kinds[i], ""));
        if (!c) {
            refused = true;  // a second SoundOut or SoundIn: its maker has said so
            break;
        }
        std::istringstream record(parts.records[i]);
        record.imbue(std::locale::classic());
        // Returning here lets the unique_ptrs delete everything made so far, so the patch is
        // unchanged.
        if (!c->ApplyRecord(record)) return std::nullopt;
        renamed.emplace(parts.names[i], c.get());
        made.push_back(std::move(c));
    }
    // The contraptions already made are deleted as made goes out of scope.
    if (refused) return std::vector<int>{};
    std::vector<int> added;
    std::unordered_map<const TWeavingContraption*, int> nodeOf;
    for (auto& c : made) {
        // From here on, the unique_ptrs no longer delete the contraptions.
        TWeavingContraption* contraption = c.release();
        {
            std::lock_guard<TAudioEngineModule> lock(engine_);
            contraption->Processor()->SetContext(&engine_.Context());
        }
        TContraptionFormState& state = contraption->EditorState();
        const int node = view_.AddNode(state.nodeX + dx, state.nodeY + dy, *contraption);
        nodeOf.emplace(contraption, node);
        added.push_back(node);
    }
    std::vector<TAudioEngineModule::TPipeWire> wires;
    std::vector<std::pair<int, int>> nodes;  // each wire's source and destination nodes
    for (const TDocumentParts::Wire& w : parts.wires) {
        const auto source = renamed.find(w.source), destination = renamed.find(w.destination);
        if (source == renamed.end() || destination == renamed.end()) continue;
        if (w.outlet < 0 || w.outlet >= source->second->Processor()->OutletCount() || w.inlet < 0 ||
            w.inlet >= destination->second->Processor()->InletCount())
            continue;
        wires.push_back({source->second, w.outlet, destination->second, w.inlet});
        // Every made contraption was added above, so both lookups find an entry.
        nodes.emplace_back(nodeOf[source->second], nodeOf[destination->second]);
    }
    ConnectAndShow(engine_, view_, wires, nodes);
    return added;
}

// The document counts as changed only when the history takes the commit.
bool QWDocument::CommitEdit(std::string name) {
    if (!history_.Commit(Text(), std::move(name))) return false;
    modified_ = true;
    return true;
}

void QWDocument::Undo() {
    if (!history_.CanUndo()) return;
    ApplyText(history_.Undo());
    FollowHistory();
}

void QWDocument::Redo() {
    if (!history_.CanRedo()) return;
    ApplyText(history_.Redo());
    FollowHistory();
}

// Decides from the history whether the document differs from the saved state, and clears the
// view's and the engine's change flags.
void QWDocument::FollowHistory() {
    // What the edits changed is what the history says, not what the flags saw.
    engine_.ClearContraptionChanged();
    view_.ClearPatcherModified();
    modified_ = !history_.AtSaved();
}

// The section order here is the one Parts and ReadDocument expect: tempo, the three visual lines,
// then the patch.
void QWDocument::WriteDocument(std::ostream& out) {
    out.imbue(std::locale::classic());
    out << ".twp 0.5\r\n";
    out << "tempo:\r\n\t" << tempo_ << "\r\n";
    out << "visual1:\r\n\t" << view_.PatcherPaneWidth() << "\r\n\t" << (view_.PatcherPaneShown() ? 1 : 0)
        << "\r\n\t" << (view_.PropertiesPaneShown() ? 1 : 0) << "\r\n";
    WritePatch(out, nullptr);
}

// only limits the output to the chosen nodes. Each written contraption first takes its node's
// current position into its editor state, so records always hold where nodes stand, even when
// writing a selection.
void QWDocument::WritePatch(std::ostream& out, const std::set<int>* only) {
    out << "contraptions:\r\n";
    for (int i = 0; i < view_.NodeCount(); ++i) {
        TWeavingContraption* c = view_.NodeContraption(i);
        if (!c || (only && !only->count(i))) continue;
        view_.NodePosition(i, c->EditorState().nodeX, c->EditorState().nodeY);
        out << '\t';
        c->WriteRecord(out);
        out << "\r\n";
    }
    out << "connections:\r\n";
    for (int i = 0; i < view_.ConnectionCount(); ++i) {
        const TDocumentWire wire = view_.Connection(i);
        if (only && (!only->count(wire.sourceNode) || !only->count(wire.destinationNode))) continue;
        const TWeavingContraption* source = view_.NodeContraption(wire.sourceNode);
        const TWeavingContraption* destination = view_.NodeContraption(wire.destinationNode);
        if (!source || !destination) continue;
        out << '\t';
        WriteNameToken(out, source->Name());
        out << '\t' << wire.outlet << '\t';
        WriteNameToken(out, destination->Name());
        out << '\t' << wire.inlet << "\r\n";
    }
    // Written only when there are bindings, so that a patch without any reads
    // the same in a version that knows no such section.
    if (!only && !bindings_.empty()) {
        std::set<std::string> names;
        for (int i = 0; i < view_.NodeCount(); ++i)
            if (const TWeavingContraption* c = view_.NodeContraption(i)) names.insert(c->Name());
        std::ostringstream section;
        section.imbue(std::locale::classic());
        for (const TControllerBinding& b : bindings_) {
            if (!names.count(b.contraption)) continue;  // the contraption has gone
            section << '\t' << b.channel << '\t' << b.controller << '\t';
            WriteNameToken(section, b.contraption);
            section << '\t';
            WriteNameToken(section, b.control);
            section << "\r\n";
        }
        // If every binding was dropped, no empty section header is written.
        if (!section.str().empty()) out << "controllers:\r\n" << section.str();
    }
    out << "end\r\n";
}

// Marks the history saved on success but leaves modified_ set; the manager clears it.
bool QWDocument::Write() {
    paths_.SetDocumentDirectory(path_);
    const std::string text = Text();
    if (!ReplaceFile(path_, text)) {
        ShowError(SaveErrorText, DocumentCaption);
        return false;
    }
    history_.MarkSaved(text);
    return true;
}

bool QWDocument::SaveAs() {
    TFileDialogRequest request;
    request.title = "Save";
    // An untitled document starts the dialog in the last document folder.
    request.initialName = HasPath() ? path_ : JoinPath(paths_.DocumentDialogDirectory(), "Untitled.twp");
    request.defaultExtension = ".twp";
    request.filter = SaveFilter;
    request.confirmOverwrite = true;
    const std::optional<std::string> chosen = view_.ChooseSaveFile(request);
    if (!chosen || chosen->empty()) return false;
    paths_.SwallowMouseUp();
    paths_.SetDocumentDialogDirectory(*chosen);
    const std::string previous = path_;
    path_ = *chosen;
    const bool written = Write();
    // A file that could not be written is not the document's file.
    if (!written) path_ = previous;
    // Under a new name nothing the first file held is lost.
    if (written && path_ != previous) partlyRead_ = false;
    UpdateCaption();
    return written;
}

// Only ever raises the flag; ClearModified and FollowHistory lower it.
void QWDocument::UpdateModified() {
    if (view_.PatcherModified() || engine_.ContraptionChanged()) modified_ = true;
}

void QWDocument::ClearModified() {
    engine_.ClearContraptionChanged();
    view_.ClearPatcherModified();
    modified_ = false;
}

// ---------------------------------------------------------------------------
// Queries

QWDocumentQueries::QWDocumentQueries(TDocumentView& view, TSoundFilePaths* paths)
    : view_(view), paths_(paths ? *paths : SoundFilePaths()) {}

// Yes returns true. No returns false without cancelling, and Cancel sets cancelled.
bool QWDocumentQueries::AskSaveChanges(bool& cancelled) {
    const TMessageAnswer answer = view_.ShowMessage(SaveChangesText, DocumentCaption, mbYesNoCancel, miQuestion);
    cancelled = answer == maCancel;
    return answer == maYes;
}

bool QWDocumentQueries::ConfirmRevert() {
    return view_.ShowMessage(RevertText, DocumentCaption, mbYesNo, miQuestion) == maYes;
}

// Yes replaces the file, No saves under another name, and anything else cancels.
NXDocumentQueries::TReplaceChoice QWDocumentQueries::ConfirmReplacePartlyRead(const std::string& path) {
    const std::string text =
        std::string(ReplacePartlyReadText) + "\n\"" + path + "\"\n" + ReplacePartlyReadQuestion;
    switch (view_.ShowMessage(text, DocumentCaption, mbYesNoCancel, miWarning)) {
    case maYes: return rcReplace;
    case maNo: return rcSaveAs;
    default: return rcCancel;
    }
}

std::optional<std::string> QWDocumentQueries::ChooseFileToOpen() {
    TFileDialogRequest request;
    request.title = "Open";
    request.initialName = JoinPath(paths_.DocumentDialogDirectory(), "*.twp");
    request.defaultExtension = ".twp";
    request.filter = DocumentFilter;
    request.mustExist = true;
    std::optional<std::string> chosen = view_.ChooseOpenFile(request);
    if (!chosen || chosen->empty()) return std::nullopt;
    paths_.SwallowMouseUp();
    return chosen;
}

// ---------------------------------------------------------------------------
// Manager

bool NXDocumentManager::AskToSave() {
    document_->UpdateModified();
    if (!document_->Modified()) return true;
    bool cancelled = false;
    const bool save = queries_ && queries_->AskSaveChanges(cancelled);
    if (!queries_) cancelled = true;  // nobody to ask: keep the changes
    if (cancelled) return false;
    if (save && !Save()) return false;
    return true;
}

// beforeClear runs only once the user has let the current patch go.
bool NXDocumentManager::New(const std::function<void()>& beforeClear) {
    if (!document_ || !AskToSave()) return false;
    if (beforeClear) beforeClear();
    document_->Clear();
    document_->ClearModified();
    return true;
}

// The file is chosen before asking to save, so closing the dialog asks nothing. If Open then
// fails, a save already made stands.
bool NXDocumentManager::Open() {
    if (!document_ || !queries_) return false;
    const std::optional<std::string> path = queries_->ChooseFileToOpen();
    if (!path) return false;
    if (!AskToSave()) return false;
    if (!document_->Open(*path)) return false;
    document_->ClearModified();
    return true;
}

bool NXDocumentManager::OpenFile(const std::string& path) {
    if (!document_ || path.empty()) return false;
    if (!AskToSave()) return false;
    if (!document_->Open(path)) return false;
    document_->ClearModified();
    return true;
}

// Overwriting a partly read file would lose the lines that were left out, so the user first
// chooses between replacing it, saving under another name, and cancelling. With no one to ask, it
// cancels.
bool NXDocumentManager::Save() {
    if (!document_) return false;
    if (document_->HasPath() && document_->PartlyRead()) {
        const NXDocumentQueries::TReplaceChoice choice =
            queries_ ? queries_->ConfirmReplacePartlyRead(document_->DocumentPath()) : NXDocumentQueries::rcCancel;
        if (choice == NXDocumentQueries::rcCancel) return false;
        if (choice == NXDocumentQueries::rcSaveAs) return SaveAs();
        document_->AcceptPartlyRead();
    }
    if (document_->HasPath()) {
        if (!document_->Write()) return false;  // still changed: the file on disk is the old one
        document_->ClearModified();
        return true;
    }
    if (!document_->SaveAs()) return false;
    document_->ClearModified();
    return true;
}

bool NXDocumentManager::SaveAs() {
    if (!document_ || !document_->SaveAs()) return false;
    document_->ClearModified();
    return true;
}

// The user must confirm. A reread with problems still counts as reverted and clears the changed
// flag.
bool NXDocumentManager::Revert() {
    if (!document_ || !document_->HasPath()) return false;
    if (!queries_ || !queries_->ConfirmRevert()) return false;
    // A file that cannot be opened any more leaves the document as it was, changes included.
    if (!document_->Read() && document_->HasPath()) return false;
    document_->ClearModified();
    return true;
}

// With no document there is nothing to lose.
bool NXDocumentManager::CanClose() {
    if (!document_) return true;
    return AskToSave();
}
