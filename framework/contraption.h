// Contraptions: what the user places in the patcher pane. Each is one processor
// with its instance name, twenty presets, editor state and the maker of its kind.
#pragma once

#include <array>
#include <bitset>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sgpreset.h"
#include "engine/sgprocessor.h"
#include "framework/contraptionhost.h"

class TContraptionFactory;
class TContraptionMaker;
class TWeavingContraption;

inline constexpr int PresetCount = 20;

// An open editor window, as the rest of the program sees it. The window classes
// live in the user-interface library; this is all the core needs of them.
class TContraptionEditor {
public:
    virtual ~TContraptionEditor() = default;
    // Loads every control from the contraption's properties.
    virtual void UpdateControls() = 0;
    // Shows the window in the properties pane and scrolls it into view.
    virtual void ShowInPane() = 0;
    // The window's position in the pane's content coordinates (scrolling included).
    virtual void ContentPosition(int& top, int& left) const = 0;
    // Closes and destroys the window; it reports back through EditorDestroyed.
    virtual void CloseEditor() = 0;
};

// Remembers whether a contraption's editor is open and where, and opens it on demand.
class TContraptionFormState {
public:
    explicit TContraptionFormState(TWeavingContraption& contraption) : contraption_(contraption) {}
    ~TContraptionFormState();
    TContraptionFormState(const TContraptionFormState&) = delete;
    TContraptionFormState& operator=(const TContraptionFormState&) = delete;

    int nodeX = 0, nodeY = 0;        // patcher node position, kept for the document
    int editorTop = 0, editorLeft = 0;  // last editor position in the pane's content coordinates

    // Opens the editor (creating it when needed) or brings it forward. Without a
    // window system the state still records that the editor is open.
    void ShowEditor();
    // Closes an open editor window.
    void CloseEditor();
    bool EditorOpen() const { return open_; }
    TContraptionEditor* Editor() const { return editor_; }
    // Called by the editor window when it is destroyed.
    void EditorDestroyed();
    // Copies the open window's position into editorTop/editorLeft.
    void StorePosition();

    // "{ x y T Z Z top left Z Z Z Z  }"
    void Write(std::ostream& out);
    void Read(std::istream& in);
    // Reads a state and makes it so: the editor opens or closes as the state says.
    void Apply(std::istream& in);

private:
    TWeavingContraption& contraption_;
    TContraptionEditor* editor_ = nullptr;
    bool open_ = false;
    bool readOpen_ = false;  // what the last state read said
    bool closeFirst_ = false;  // Apply: an open editor the state says is closed closes
};

class TWeavingContraption {
public:
    TWeavingContraption(TContraptionHost* owner, TContraptionMaker* maker, SGSignalProcessor* processor,
                        std::string name, bool ownsProcessor);
    virtual ~TWeavingContraption();
    TWeavingContraption(const TWeavingContraption&) = delete;
    TWeavingContraption& operator=(const TWeavingContraption&) = delete;

    TContraptionHost* Owner() const { return owner_; }
    TContraptionMaker* Maker() const { return maker_; }
    const std::string& Name() const { return name_; }
    // Takes another name, which must be free (the maker's numbering follows).
    void Rename(const std::string& name);
    // Why a document could not hold this name; empty when it can.
    static std::string NameProblem(const std::string& name);
    SGSignalProcessor* Processor() const { return processor_; }
    bool OwnsProcessor() const { return ownsProcessor_; }
    TContraptionFormState& EditorState() { return *editorState_; }

    bool HasPreset(int i) const;
    void StorePreset(int i);
    // Copies slot i into the properties. Values that the recall changes are marked
    // changed, so the processor takes them up as if the controls had been turned.
    void RecallPreset(int i);
    void ClearPreset(int i);
    SGPreset* Preset(int i);
    int CurrentPreset() const { return currentPreset_; }

    // The user acted on the editor: the document counts as changed and no preset is current.
    void MarkEdited();
    void ShowEditor() { editorState_->ShowEditor(); }

    // kind, tab, name, tab, property group, tab, presets, "{ }", editor state, tab.
    void WriteRecord(std::ostream& out);
    // Makes this contraption what a record of its own kind says, as an undo or
    // redo does: only values that differ are set (and marked changed, so the
    // processor glides to them), presets and editor state follow. False, with
    // nothing applied beyond the property values, when the record cannot be read.
    bool ApplyRecord(std::istream& in);

private:
    friend class TContraptionMaker;
    TContraptionHost* owner_;
    TContraptionMaker* maker_;
    std::string name_;
    SGSignalProcessor* processor_;
    bool ownsProcessor_;
    std::unique_ptr<TContraptionFormState> editorState_;
    std::vector<std::unique_ptr<SGPreset>> presets_;
    int currentPreset_ = 0;
};

using TEditorCreator = std::function<TContraptionEditor*(TWeavingContraption&)>;

// A kind's place in the help: the topic number its editor's help button asks
// for, and the page shown for that topic (resources/help/<page>.html). Kinds
// that share an editor share its topic; kinds without an editor have none.
struct TKindHelp {
    int topic = 0;
    std::string page;
};

class TContraptionMaker {
public:
    TContraptionMaker(std::string kindName, std::string category, bool singleInstance, bool hasEditor);
    virtual ~TContraptionMaker();
    TContraptionMaker(const TContraptionMaker&) = delete;
    TContraptionMaker& operator=(const TContraptionMaker&) = delete;

    const std::string& KindName() const { return kindName_; }
    const std::string& Category() const { return category_; }
    bool SingleInstance() const { return singleInstance_; }
    TWeavingContraption* SingleInstanceContraption() const { return single_; }
    // Whether contraptions of this kind have an editor window at all (busses do not).
    bool HasEditor() const { return hasEditor_; }
    const TKindHelp& Help() const { return help_; }
    void SetHelp(TKindHelp help) { help_ = std::move(help); }

    // A new contraption, or none when the kind refuses (a second SoundOut).
    virtual TWeavingContraption* CreateContraption(TContraptionHost* owner, const std::string& name) = 0;
    // A new editor window for the contraption, or none (no window system, or no editor).
    virtual TContraptionEditor* CreateEditor(TWeavingContraption& contraption);
    // The window system tells each kind how to make its editor.
    void SetEditorCreator(TEditorCreator creator) { editorCreator_ = std::move(creator); }

    void ClaimName(TWeavingContraption& contraption);
    void ReleaseName(TWeavingContraption& contraption);
    void ResetNumbers() { numbers_.reset(); }
    bool NumberInUse(int n) const { return n >= 1 && n <= 1024 && numbers_.test(static_cast<std::size_t>(n - 1)); }

private:
    std::string kindName_;
    std::string category_;
    bool singleInstance_;
    bool hasEditor_;
    std::bitset<1024> numbers_;
    TWeavingContraption* single_ = nullptr;
    TEditorCreator editorCreator_;
    TKindHelp help_;
};

// The maker of an ordinary kind: a processor class P built without a context.
template <class P>
class TMakerTemplate : public TContraptionMaker {
public:
    TMakerTemplate(std::string kindName, std::string category)
        : TContraptionMaker(std::move(kindName), std::move(category), false, true) {}
    TWeavingContraption* CreateContraption(TContraptionHost* owner, const std::string& name) override {
        auto* processor = new P(nullptr);
        processor->RegisterPropertyInfo();
        return new TWeavingContraption(owner, this, processor, name, true);
    }
};

// The one list of makers, in the order of the kind table, and every live contraption.
class TContraptionFactory {
public:
    // The factory of the program, with every kind registered on first use.
    static TContraptionFactory& Instance();

    int MakerCount() const { return static_cast<int>(makers_.size()); }
    TContraptionMaker* Maker(int index) const;
    TContraptionMaker* FindMaker(std::string_view kindName) const;

    TWeavingContraption* CreateByKind(TContraptionHost* owner, std::string_view kind, const std::string& name);
    TWeavingContraption* FindContraption(std::string_view name) const;
    // Reads a contraption record whole. None when the kind is unknown or refused
    // or any part cannot be read: the stream has then failed and problem (when
    // given) says why.
    TWeavingContraption* ReadRecord(TContraptionHost* owner, std::istream& in, std::string* problem = nullptr);
    void ResetNumbers();

    const std::vector<TWeavingContraption*>& Contraptions() const { return contraptions_; }
    // The page of a help topic: the first kind's with that topic; empty for
    // a topic no kind has.
    std::string HelpPage(int topic) const;

    // Appends a kind, with its place in the help.
    void AddMaker(std::unique_ptr<TContraptionMaker> maker, TKindHelp help = {});
    void AddContraption(TWeavingContraption* c) { contraptions_.push_back(c); }
    void RemoveContraption(TWeavingContraption* c);

private:
    TContraptionFactory() = default;
    std::vector<std::unique_ptr<TContraptionMaker>> makers_;
    std::vector<TWeavingContraption*> contraptions_;
};

// Adds every maker of the program to the factory, in the order of the kind
// table (contraptions/kinds.cpp).
void RegisterContraptionKinds(TContraptionFactory& factory);

// Reads a kind or name token of a contraption or connection line: the run of
// characters up to the next white space; a token starting with a double quote
// runs to the closing quote (which is consumed). At most 199 characters are kept.
std::string ReadNameToken(std::istream& in);
// Writes a kind or name token so that ReadNameToken reads it back: in double
// quotes when it holds white space (a name read from a quoted token), as it is
// otherwise.
void WriteNameToken(std::ostream& out, const std::string& token);
