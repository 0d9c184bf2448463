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
#include <ostream>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/soundfilepaths.h"
#include "audio/AudioEngine.h"
#include "framework/contraption.h"

namespace {
constexpr const char* DocumentFilter = "Tarnwave document (*.twp)|*.twp|All files (*.*)|*.*";
constexpr const char* SaveFilter = "Tarnwave document (*.twp)|*.twp|All documents (*.*)|*.*";

// One line without its line end (LF or CR LF). Lines longer than the limit are
// cut; keyword and header lines are short. False at the end of the input.
bool GetLine(std::istream& in, std::string& line) {
    constexpr std::size_t MaxLine = 4096;
    line.clear();
    if (!in) return false;
    bool any = false;
    for (;;) {
        const int ch = in.get();
        if (ch == std::char_traits<char>::eof()) break;
        any = true;
        if (ch == '\n') break;
        if (line.size() < MaxLine) line.push_back(static_cast<char>(ch));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (any && !in.bad()) in.clear(in.rdstate() & ~std::ios::failbit);
    return any && !in.bad();
}

void SkipLine(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

}  // namespace

// Writes the file so that a failure never destroys what was there: the text goes
// to a new file beside it, reaches the disk, and only then replaces the old file
// in one rename. False when any step fails; the old file is then untouched.
bool ReplaceFile(const std::string& path, std::string_view content) {
    if (path.empty()) return false;
    std::string target = path;
    std::error_code ec;
    // Saving through a symbolic link replaces the file it points to, not the link.
    if (std::filesystem::is_symlink(path, ec)) {
        const auto resolved = std::filesystem::canonical(path, ec);
        if (!ec) target = resolved.string();
    }
    struct stat old {};
    const bool hadOld = ::stat(target.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode)) return false;

    const std::size_t slash = target.rfind('/');
    const std::string directory =
        slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : target.substr(0, slash));
    const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = prefix + "." + base + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    if (hadOld) {
        // Keep the old file's permissions and, where allowed, its owner.
        (void)::fchmod(fd, old.st_mode & 07777);
        if (::geteuid() == 0) (void)::fchown(fd, old.st_uid, old.st_gid);
    }
    bool ok = true;
    const char* data = content.data();
    std::size_t left = content.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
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

void DestroyContraption(TAudioEngineModule& engine, TWeavingContraption* contraption) {
    if (!contraption) return;
    std::lock_guard<TAudioEngineModule> lock(engine);
    delete contraption;
}

// ---------------------------------------------------------------------------
// QWDocument

QWDocument::QWDocument(TAudioEngineModule& engine, TDocumentView& view, TSoundFilePaths* paths)
    : engine_(engine), view_(view), paths_(paths ? *paths : SoundFilePaths()) {}

void QWDocument::ApplyTempo(int tempo) {
    tempo_ = tempo;
    view_.ShowTempo(tempo);
    engine_.Context().SetSamplesPerTick(SGSamplesPerTickForTempo(tempo));
}

bool QWDocument::SetTempo(int tempo) {
    if (tempo < MinTempo || tempo > MaxTempo) return false;
    tempo_ = tempo;
    engine_.Context().SetSamplesPerTick(SGSamplesPerTickForTempo(tempo));
    modified_ = true;
    return true;
}

void QWDocument::Clear() {
    view_.ClearPatcher();
    path_.clear();
    ApplyTempo(DefaultTempo);
    TContraptionFactory::Instance().ResetNumbers();
    view_.RefreshAudioControls();
}

void QWDocument::ShowError(const std::string& text, const std::string& caption) {
    view_.ShowMessage(text, caption, mbOK, miError);
}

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

bool QWDocument::Open(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        // Nothing was read: the document keeps its contents and its own path.
        readStatus_ = rsCannotOpen;
        ShowError(OpenErrorText, DocumentCaption);
        return false;
    }
    path_ = path;
    paths_.SetDocumentDialogDirectory(path);
    // Set before reading as well, so that contraptions resolving sound files
    // while they are read look beside this document.
    paths_.SetDocumentDirectory(path);
    readStatus_ = ReadDocument(file);
    UpdateCaption();
    paths_.SetDocumentDirectory(path);
    return true;
}

bool QWDocument::Read() {
    std::ifstream file(path_, std::ios::binary);
    if (!file) {
        readStatus_ = rsCannotOpen;
        ShowError(OpenErrorText, DocumentCaption);
        return false;
    }
    readStatus_ = ReadDocument(file);
    return readStatus_ == rsRead;
}

TReadStatus QWDocument::ReadDocument(std::istream& in) {
    in.imbue(std::locale::classic());
    const std::string path = path_;
    Clear();
    path_ = path;

    std::string header;
    const bool gotHeader = GetLine(in, header);
    const std::size_t space = header.find(' ');
    bool isDocument = gotHeader && space != std::string::npos && header.compare(0, space, ".twp") == 0;
    double version = 0.0;
    if (isDocument) {
        const char* first = header.data() + space;
        const char* last = header.data() + header.size();
        while (first < last && (*first == ' ' || *first == '\t')) ++first;
        const auto r = std::from_chars(first, last, version);
        isDocument = r.ec == std::errc() && std::isfinite(version);
    }
    if (!isDocument) {
        path_.clear();
        ShowError(NotDocumentText, ReadErrorCaption);
        return rsNotDocument;
    }
    if (version > NewestReadableVersion) {
        path_.clear();
        ShowError(NewerVersionText, ReadErrorCaption);
        return rsNewerVersion;
    }

    view_.BeginLongOperation();
    std::string keyword;
    while (GetLine(in, keyword)) {
        if (keyword == "end") break;
        if (keyword == "tempo:") {
            int tempo = 0;
            if (!(in >> tempo)) break;
            SkipLine(in);
            // A tempo outside the tempo box's range cannot be played (0 has no
            // tick length at all): the nearest playable tempo is taken.
            ApplyTempo(std::clamp(tempo, MinTempo, MaxTempo));
        } else if (keyword == "splitter:") {
            int width = 0;
            if (!(in >> width)) break;
            SkipLine(in);
            view_.SetPatcherPaneWidth(width);
        } else if (keyword == "visual1:") {
            if (!ReadVisual(in)) break;
        } else if (keyword == "contraptions:") {
            ReadContraptions(in);
            if (in.fail()) break;
        } else if (keyword == "connections:") {
            ReadConnections(in);
            if (in.fail()) break;
        } else {
            while (in.peek() == '\t') SkipLine(in);
        }
    }
    view_.EndLongOperation();
    return rsRead;
}

bool QWDocument::ReadVisual(std::istream& in) {
    int width = 0, patcher = 0, properties = 0;
    if (!(in >> width)) return false;
    SkipLine(in);
    if (!(in >> patcher) || (patcher != 0 && patcher != 1)) return false;
    SkipLine(in);
    if (!(in >> properties) || (properties != 0 && properties != 1)) return false;
    SkipLine(in);
    view_.ShowPanes(patcher == 1, properties == 1);
    view_.SetPatcherPaneWidth(width);
    return true;
}

void QWDocument::ReadContraptions(std::istream& in) {
    TContraptionFactory& factory = TContraptionFactory::Instance();
    while (in.peek() == '\t') {
        TWeavingContraption* c = factory.ReadRecord(&engine_, in);
        if (c) {
            {
                std::lock_guard<TAudioEngineModule> lock(engine_);
                c->Processor()->SetContext(&engine_.Context());
            }
            view_.AddNode(c->EditorState().nodeX, c->EditorState().nodeY, *c);
        }
        if (in.fail()) return;  // a malformed record ends the reading; what was read stays
        SkipLine(in);
    }
}

void QWDocument::ReadConnections(std::istream& in) {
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
    auto find = [](const auto& table, const auto& key, auto none) {
        const auto it = table.find(key);
        return it == table.end() ? none : it->second;
    };
    while (in.peek() == '\t') {
        const std::string sourceName = ReadNameToken(in);
        int outlet = -1, inlet = -1;
        in >> outlet;
        const std::string destinationName = ReadNameToken(in);
        in >> inlet;
        if (in.fail()) return;
        SkipLine(in);

        TWeavingContraption* source = find(byName, sourceName, static_cast<TWeavingContraption*>(nullptr));
        TWeavingContraption* destination = find(byName, destinationName, static_cast<TWeavingContraption*>(nullptr));
        if (!source || !destination) continue;
        const int sourceNode = find(nodeOf, source, -1);
        const int destinationNode = find(nodeOf, destination, -1);
        if (sourceNode < 0 || destinationNode < 0) continue;
        if (outlet < 0 || outlet >= source->Processor()->OutletCount() || inlet < 0 ||
            inlet >= destination->Processor()->InletCount())
            continue;
        if (occupied.count({destinationNode, inlet})) continue;
        if (!engine_.ConnectPipes(source, outlet, destination, inlet)) continue;
        view_.AddConnection(sourceNode, outlet, destinationNode, inlet);
        occupied.emplace(destinationNode, inlet);
    }
}

void QWDocument::WriteDocument(std::ostream& out) {
    out.imbue(std::locale::classic());
    out << ".twp 0.5\r\n";
    out << "tempo:\r\n\t" << tempo_ << "\r\n";
    out << "visual1:\r\n\t" << view_.PatcherPaneWidth() << "\r\n\t" << (view_.PatcherPaneShown() ? 1 : 0)
        << "\r\n\t" << (view_.PropertiesPaneShown() ? 1 : 0) << "\r\n";
    out << "contraptions:\r\n";
    for (int i = 0; i < view_.NodeCount(); ++i) {
        TWeavingContraption* c = view_.NodeContraption(i);
        if (!c) continue;
        view_.NodePosition(i, c->EditorState().nodeX, c->EditorState().nodeY);
        out << '\t';
        c->WriteRecord(out);
        out << "\r\n";
    }
    out << "connections:\r\n";
    for (int i = 0; i < view_.ConnectionCount(); ++i) {
        const TDocumentWire wire = view_.Connection(i);
        const TWeavingContraption* source = view_.NodeContraption(wire.sourceNode);
        const TWeavingContraption* destination = view_.NodeContraption(wire.destinationNode);
        if (!source || !destination) continue;
        out << '\t';
        WriteNameToken(out, source->Name());
        out << '\t' << wire.outlet << '\t';
        WriteNameToken(out, destination->Name());
        out << '\t' << wire.inlet << "\r\n";
    }
    out << "end\r\n";
}

bool QWDocument::Write() {
    paths_.SetDocumentDirectory(path_);
    std::ostringstream text;
    WriteDocument(text);
    if (!ReplaceFile(path_, text.str())) {
        ShowError(SaveErrorText, DocumentCaption);
        return false;
    }
    return true;
}

bool QWDocument::SaveAs() {
    TFileDialogRequest request;
    request.title = "Save";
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
    UpdateCaption();
    return written;
}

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

bool QWDocumentQueries::AskSaveChanges(bool& cancelled) {
    const TMessageAnswer answer = view_.ShowMessage(SaveChangesText, DocumentCaption, mbYesNoCancel, miQuestion);
    cancelled = answer == maCancel;
    return answer == maYes;
}

bool QWDocumentQueries::ConfirmRevert() {
    return view_.ShowMessage(RevertText, DocumentCaption, mbYesNo, miQuestion) == maYes;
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

bool NXDocumentManager::New() {
    if (!document_ || !AskToSave()) return false;
    document_->Clear();
    document_->ClearModified();
    return true;
}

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

bool NXDocumentManager::Save() {
    if (!document_) return false;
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

bool NXDocumentManager::Revert() {
    if (!document_ || !document_->HasPath()) return false;
    if (!queries_ || !queries_->ConfirmRevert()) return false;
    // A file that cannot be opened any more leaves the document as it was, changes included.
    if (!document_->Read() && document_->HasPath()) return false;
    document_->ClearModified();
    return true;
}

bool NXDocumentManager::CanClose() {
    if (!document_) return true;
    return AskToSave();
}
