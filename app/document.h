// The document: a patch saved as ".twp" text (tempo, pane layout, every
// contraption with its presets and editor state, every wire), the generic
// document with its modified flag, the questions asked before a changed
// document is discarded, and the manager that runs the File commands.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/documentview.h"
#include "app/history.h"

class TAudioEngineModule;
class TSoundFilePaths;
class TLineReader;

// Writes the file so that a failure never destroys what was there: the content
// goes to a new file beside it, reaches the disk, and then replaces the old file
// in one rename. False when any step fails; the old file is then untouched.
bool ReplaceFile(const std::string& path, std::string_view content);

// A document of any kind, as the manager sees it.
class NXDocument {
public:
    virtual ~NXDocument() = default;

    virtual bool HasPath() const = 0;
    // The file the document is kept in; empty when untitled.
    virtual std::string DocumentPath() const { return {}; }
    // Empty and untitled.
    virtual void Clear() = 0;
    // Takes the path and reads the file. False only when the file could not be
    // opened at all; the document is then as it was.
    virtual bool Open(const std::string& path) = 0;
    // Reads the file at the document's path; false when nothing was read
    // (the file cannot be opened, is not a document or is too new).
    virtual bool Read() = 0;
    // Writes the document to its path; false when it could not be saved (the
    // file on disk is then as it was).
    virtual bool Write() = 0;
    // Asks for a path and writes there; false when cancelled or not saved.
    virtual bool SaveAs() = 0;
    // Whether the file at the document's path holds more than the document does
    // (lines were left out when it was read), so that saving over it loses them.
    virtual bool PartlyRead() const { return false; }
    // The user agreed to replace the partly read file.
    virtual void AcceptPartlyRead() {}
    // Folds outside change flags into the modified flag.
    virtual void UpdateModified() {}
    virtual void ClearModified() { modified_ = false; }

    bool Modified() const { return modified_; }
    void SetModified() { modified_ = true; }

protected:
    bool modified_ = false;
};

// The questions of the document commands.
class NXDocumentQueries {
public:
    virtual ~NXDocumentQueries() = default;
    // True when the user wants the changes saved; sets cancelled when the user
    // cancels (and then returns false).
    virtual bool AskSaveChanges(bool& cancelled) = 0;
    virtual bool ConfirmRevert() = 0;
    // A document file to open, or nothing when cancelled.
    virtual std::optional<std::string> ChooseFileToOpen() = 0;
    // Saving would replace a file that was not read whole: replace it, save
    // under another name instead, or cancel.
    enum TReplaceChoice { rcReplace, rcSaveAs, rcCancel };
    virtual TReplaceChoice ConfirmReplacePartlyRead(const std::string& path) {
        (void)path;
        return rcCancel;
    }
};

// A MIDI controller bound to a control of an editor window: control changes of
// the channel (1..16) and controller number (0..127) move the control.
struct TControllerBinding {
    int channel = 1;
    int controller = 0;
    std::string contraption;  // its name
    std::string control;      // the control's id in the editor (TContraptionForm::ControlId)
    bool operator==(const TControllerBinding&) const = default;
};

// How the last Read ended.
enum TReadStatus {
    rsRead,           // read up to "end" or the end of the file (see ReadProblems)
    rsCannotOpen,     // "An error occurred while opening the document.\n"
    rsNotDocument,    // "The specified file is not a Tarnwave document."
    rsNewerVersion,   // "The specified document was created by a newer version of Tarnwave and cannot be opened."
};

class QWDocument : public NXDocument {
public:
    static constexpr int DefaultTempo = 120;
    static constexpr int MinTempo = 1;
    static constexpr int MaxTempo = 240;
    // Documents of versions up to this one are read; the writer writes 0.5.
    static constexpr double NewestReadableVersion = 0.9;

    // paths: the sound-file paths the document sets its directory in; the
    // program's own when none is given.
    QWDocument(TAudioEngineModule& engine, TDocumentView& view, TSoundFilePaths* paths = nullptr);

    bool HasPath() const override { return !path_.empty(); }
    std::string DocumentPath() const override { return path_; }
    // Removes every node and wire (destroying the contraptions), forgets the path,
    // sets the tempo back to 120, resets the instance numbering and refreshes
    // the audio controls.
    void Clear() override;
    bool Open(const std::string& path) override;
    bool Read() override;
    bool Write() override;
    bool SaveAs() override;
    void UpdateModified() override;
    void ClearModified() override;

    const std::string& Path() const { return path_; }
    // Takes another path without reading or writing (--rewrite writes elsewhere).
    void SetPath(const std::string& path) { path_ = path; }
    // "Untitled", or the file name after the last "/" up to its first ".".
    std::string DisplayName() const;
    // The display name followed by " - Tarnwave".
    std::string CaptionText() const;
    void UpdateCaption();

    // The whole tempo in beats per minute that the document keeps and writes.
    int Tempo() const { return tempo_; }
    // The tempo box's value: 1..240 sets the engine's tick length and marks the
    // document modified (true); anything else changes nothing (false).
    bool SetTempo(int tempo);

    TReadStatus LastReadStatus() const { return readStatus_; }

    // The MIDI controllers bound to controls, in the order they were bound.
    const std::vector<TControllerBinding>& ControllerBindings() const { return bindings_; }
    // Binds a controller to a control, taking the controller from any control
    // it moved before and the control from any controller that moved it.
    void BindController(const TControllerBinding& binding);
    // False when nothing was bound to the control.
    bool ForgetController(const std::string& contraption, const std::string& control);
    // A contraption was renamed: its bindings follow it.
    void RenameControllerBindings(const std::string& from, const std::string& to);

    // A line of the last document read that was left out, and why.
    struct TReadProblem {
        int line;          // counted from 1
        std::string what;  // "Drums_1: the value of \"Gates_0\" could not be read"
    };
    // Every line the last read left out: a contraption record that could not be
    // read whole (skipped, reading went on at the next line), a wire naming
    // one, a section value that could not be read. Empty when all was read.
    const std::vector<TReadProblem>& ReadProblems() const { return problems_; }
    // The message that lists them, naming the file.
    std::string ReadProblemsText() const;
    bool PartlyRead() const override { return partlyRead_; }
    void AcceptPartlyRead() override { partlyRead_ = false; }

    // The document text (CR LF line ends) of what the view shows.
    void WriteDocument(std::ostream& out);
    std::string Text();
    // Brings the patch to what a text of this document says, touching only what
    // differs: values glide to their new settings, contraptions that stay keep
    // their sound, only those that come back are made anew.
    void ApplyText(const std::string& text);

    // The edit history: one step per gesture, committed when the gesture ends
    // (true when it changed the document); undo and redo bring the patch back
    // and the modified mark follows (unmodified again at the saved state).
    const TDocumentHistory& History() const { return history_; }
    TDocumentHistory& History() { return history_; }
    bool CommitEdit(std::string name = {});

    // The clipboard's form of some nodes: a document text holding their
    // contraptions (values, presets, editor states) and the wires among them.
    std::string SelectionText(const std::vector<int>& nodes);
    // Adds the contraptions of such a text under fresh names, moved by (dx, dy),
    // with the wires among them; returns their nodes. Nothing when the text is
    // not a selection this version reads (then nothing was added); no nodes
    // when a single-instance kind refused (its maker has said why).
    std::optional<std::vector<int>> PasteText(const std::string& text, int dx, int dy);
    void Undo();
    void Redo();
    // Reads a document text into the cleared document and the view.
    TReadStatus ReadDocument(std::istream& in);
    // rsRead when the text starts with a header this version reads.
    static TReadStatus CheckHeader(std::string_view text);

private:
    void ApplyTempo(int tempo);
    // The file's text when it is a document this version reads; otherwise the
    // message is shown and nothing is returned.
    std::optional<std::string> LoadDocumentText(const std::string& path);
    void ReadContraptions(TLineReader& lines, std::set<std::string>& leftOut);
    void ReadConnections(TLineReader& lines, const std::set<std::string>& leftOut);
    void ReadVisual(TLineReader& lines);
    void ReadControllers(TLineReader& lines);
    void AddProblem(int line, std::string what);
    // The contraptions and wires sections and "end": every node, or only those
    // listed (with the wires among them).
    void WritePatch(std::ostream& out, const std::set<int>* only);
    void ReportReadProblems();
    void ShowError(const std::string& text, const std::string& caption);
    void FollowHistory();

    TAudioEngineModule& engine_;
    TDocumentView& view_;
    TSoundFilePaths& paths_;
    std::string path_;
    int tempo_ = DefaultTempo;
    TReadStatus readStatus_ = rsRead;
    std::vector<TReadProblem> problems_;
    TDocumentHistory history_;
    std::vector<TControllerBinding> bindings_;
    bool partlyRead_ = false;  // until saved elsewhere or the user agrees to replace it
};

// The questions as message boxes and the open dialog of the view.
class QWDocumentQueries : public NXDocumentQueries {
public:
    explicit QWDocumentQueries(TDocumentView& view, TSoundFilePaths* paths = nullptr);
    bool AskSaveChanges(bool& cancelled) override;
    bool ConfirmRevert() override;
    std::optional<std::string> ChooseFileToOpen() override;
    TReplaceChoice ConfirmReplacePartlyRead(const std::string& path) override;

private:
    TDocumentView& view_;
    TSoundFilePaths& paths_;
};

// The File commands. Asking means: fold in outside changes; when the document is
// then modified, ask whether to save; a save that fails counts as cancelled.
class NXDocumentManager {
public:
    NXDocumentManager(NXDocumentQueries* queries, NXDocument* document) : queries_(queries), document_(document) {}

    // beforeClear runs once the changes are saved or given up, just before the
    // document is cleared; a cancelled question leaves everything as it was.
    bool New(const std::function<void()>& beforeClear = {});
    bool Open();
    bool OpenFile(const std::string& path);
    bool Save();
    bool SaveAs();
    bool Revert();
    // Whether the window may close (the document's changes saved or given up).
    bool CanClose();

private:
    // False when the command is to stop.
    bool AskToSave();

    NXDocumentQueries* queries_;
    NXDocument* document_;
};

// Message texts and captions of the document layer.
inline constexpr const char* DocumentCaption = "Tarnwave";
inline constexpr const char* ReadErrorCaption = "Error Reading Document";
inline constexpr const char* OpenErrorText = "An error occurred while opening the document.\n";
inline constexpr const char* SaveErrorText = "An error occurred while saving the document.\n";
inline constexpr const char* NotDocumentText = "The specified file is not a Tarnwave document.";
inline constexpr const char* NewerVersionText =
    "The specified document was created by a newer version of Tarnwave and cannot be opened.";
inline constexpr const char* SaveChangesText = "The current document has changed.\n\nDo you want to save the changes?";
// Followed by the file's name and ReplacePartlyReadQuestion.
inline constexpr const char* ReplacePartlyReadText =
    "Some lines of this document could not be read when it was opened. Saving it under the same name replaces";
inline constexpr const char* ReplacePartlyReadQuestion =
    "with only what was read: the lines that were left out are lost.\n\n"
    "Do you want to replace it anyway? Choose No to save under another name.";
inline constexpr const char* RevertText =
    "Reverting the document will discard all changes since the last save operation\n\nAre you sure you want to revert?";
