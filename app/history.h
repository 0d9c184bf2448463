// The edit history of a document: the document's text after each edit, kept
// as lines shared between neighbouring states, so that a thousand small edits
// of a large patch cost little more than the lines they changed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDocumentHistory {
public:
    // Steps beyond this are forgotten, oldest first.
    static constexpr std::size_t DefaultMaxSteps = 1000;

    explicit TDocumentHistory(std::size_t maxSteps = DefaultMaxSteps) : maxSteps_(maxSteps) {}

    // The name of a contraption's property by its place in the property group,
    // for naming steps after the control that was turned.
    using TPropertyNamer = std::function<std::string(const std::string& contraption, std::size_t index)>;
    void SetPropertyNamer(TPropertyNamer namer) { namer_ = std::move(namer); }

    // A new or freshly opened document: no steps, this text is where it starts
    // and what is saved.
    void Reset(std::string_view text);
    // After a gesture: when the text differs from the current state, the
    // difference becomes a step named `name` (or, without a name, after what
    // changed) and any redo is gone. Changes of layout only (editor windows
    // opened, closed or moved, the panes, a node brought to the front) make no
    // step of their own: they go with the next step. True when a step was made.
    bool Commit(std::string_view text, std::string name = {});

    bool CanUndo() const { return position_ > 0; }
    bool CanRedo() const { return position_ + 1 < states_.size(); }
    // "Move", "Delete 3 Contraptions", "Volume"; empty when there is none.
    const std::string& UndoName() const;
    const std::string& RedoName() const;
    // Steps back or forward and returns the text the document is to take.
    std::string Undo();
    std::string Redo();

    // The text of the current state.
    std::string Text() const { return Join(states_[position_]); }
    // The document was saved as this text: a step when more than the layout
    // changed, and in any case the state that counts as saved.
    void MarkSaved(std::string_view text);
    // Whether the current state is the one last saved (false when that state
    // has been forgotten or replaced).
    bool AtSaved() const { return saved_ == position_; }

    std::size_t StepCount() const { return states_.empty() ? 0 : states_.size() - 1; }
    std::size_t Position() const { return position_; }
    // Bytes held: line texts (each once) and the line tables.
    std::size_t MemoryBytes() const;

private:
    using Line = std::shared_ptr<const std::string>;
    struct State {
        std::vector<Line> lines;
        std::string name;  // of the step that led here
    };
    static std::string Join(const State& state);
    // Splits the text, reusing the lines of `like` that are unchanged.
    static State Split(std::string_view text, const State* like);
    std::string NameOf(const State& from, const State& to) const;

    std::size_t maxSteps_;
    TPropertyNamer namer_;
    std::vector<State> states_{State{}};
    std::size_t position_ = 0;
    std::size_t saved_ = 0;
    bool started_ = false;  // Reset has given the first state
    static constexpr std::size_t NotSaved = static_cast<std::size_t>(-1);
};
