/*
 * Keeps an undo history of a document's text as a vector of states, each a table of shared line
 * pointers, with a current position and a saved marker into that vector. Split turns text into
 * lines and reuses the previous state's line objects where the text is equal. Join turns a state
 * back into text. Commit compares new text with the current state, first by line pointers and then
 * by an outline that leaves editor layout out. Only a real change drops the redo states, appends a
 * state named by NameOf and trims the oldest states.
 */
#include "app/history.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace {
// The header line seen last picks the section that the tab-indented lines below it belong to.
enum TSection { scOther, scVisual, scContraptions, scConnections };

// A contraption line's fields: kind, name, property group, presets and the
// editor state, split at the tabs the writer puts between them.
struct TRecordFields {
    std::string_view kind, name, properties, rest;
};
// Skips one leading tab, then cuts at the first three tabs; the fourth field takes the rest of the
// line, tabs included, and missing fields stay empty. For "\tosc\tA\t{1,2}\t{p}{ 10 20 F}" the
// fields are "osc", "A", "{1,2}" and "{p}{ 10 20 F}".
TRecordFields Fields(std::string_view line) {
    TRecordFields f;
    std::string_view parts[4];
    std::size_t at = line.empty() || line[0] != '\t' ? 0 : 1;
    for (int i = 0; i < 4; ++i) {
        const std::size_t tab = i < 3 ? line.find('\t', at) : std::string_view::npos;
        parts[i] = line.substr(std::min(at, line.size()), tab == std::string_view::npos ? std::string_view::npos : tab - at);
        if (tab == std::string_view::npos) break;
        at = tab + 1;
    }
    f.kind = parts[0];
    f.name = parts[1];
    f.properties = parts[2];
    f.rest = parts[3];
    return f;
}

// The editor state group with the editor's open flag and place left out: what
// remains is the node position.
std::string_view WithoutEditorLayout(std::string_view line) {
    // Only the last brace group counts, so earlier groups on the line are kept whole.
    const std::size_t open = line.rfind('{');
    if (open == std::string_view::npos) return line;
    // "{ x y F ...": keep up to the end of y.
    std::size_t at = open + 1, tokens = 0;
    // Keeps the text through the second space-separated token after that brace: "a {1} { 10 20 F
    // 3}" becomes "a {1} { 10 20". With fewer tokens the whole line is kept.
    while (at < line.size() && tokens < 2) {
        while (at < line.size() && line[at] == ' ') ++at;
        while (at < line.size() && line[at] != ' ') ++at;
        ++tokens;
    }
    return line.substr(0, at);
}

// The values of a property group, split at the commas between them (not those
// inside quoted texts).
std::vector<std::string_view> Values(std::string_view group) {
    std::vector<std::string_view> values;
    // A group shorter than two characters cannot hold both braces.
    if (group.size() < 2) return values;
    std::size_t start = group.find('{');
    if (start == std::string_view::npos) return values;
    ++start;
    bool quoted = false;
    for (std::size_t i = start; i < group.size(); ++i) {
        const char c = group[i];
        if (quoted) {
            // A backslash in a quoted text skips the next character, so an escaped quote does not
            // end the text.
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',' || c == '}') {
            // Each unquoted comma or closing brace ends a value: {1,"a,b",3} gives 1, "a,b" and 3,
            // and {} gives one empty value. Nothing after the first unquoted closing brace is
            // read.
            values.push_back(group.substr(start, i - start));
            start = i + 1;
            if (c == '}') break;
        }
    }
    return values;
}

struct TOutline {
    // Every line, editor layout and panes left out; the contraption lines sorted,
    // since a click that brings a node to the front changes only their order.
    std::vector<std::string> layoutFree;
    // The full lines, keyed by the second field; with a repeated name the first line is kept.
    std::unordered_map<std::string, std::string> records;  // by contraption name
    // Names in document order, repeats included.
    std::vector<std::string> names;
    // Connection lines kept as a set, so reordering them alone changes nothing.
    std::set<std::string> wires;
    // The first line under the "tempo:" header; empty when there is none.
    std::string tempo;
};
}  // namespace

std::string TDocumentHistory::Join(const State& state) {
    std::size_t size = 0;
    // Each line, the last one too, gets "\r\n", so reserving two extra bytes per line gives the
    // exact size.
    for (const Line& line : state.lines) size += line->size() + 2;
    std::string text;
    text.reserve(size);
    for (const Line& line : state.lines) {
        text += *line;
        text += "\r\n";
    }
    return text;
}

TDocumentHistory::State TDocumentHistory::Split(std::string_view text, const State* like) {
    // The keys view strings owned by `like`, which outlive this call; for repeated lines the first
    // pointer is kept.
    std::unordered_map<std::string_view, Line> known;
    if (like)
        for (const Line& line : like->lines) known.emplace(*line, line);
    State state;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // A "\r\n" ending loses both characters. Text that ends with a line break yields no empty
        // last line, so splitting Join's output gives the same lines back.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto it = known.find(line);
        // Reusing the pointer shares unchanged lines between states and lets Commit compare whole
        // states by pointer.
        state.lines.push_back(it != known.end() ? it->second : std::make_shared<const std::string>(line));
        at = end + 1;
    }
    return state;
}

namespace {
TOutline Outline(const std::vector<std::shared_ptr<const std::string>>& lines) {
    TOutline o;
    std::vector<std::string> contraptions;
    TSection section = scOther;
    bool tempoNext = false;
    for (const auto& line : lines) {
        const std::string& l = *line;
        // A line without a leading tab is a header: it picks the section for the lines under it
        // and is itself kept in the outline.
        if (l.empty() || l[0] != '\t') {
            section = l == "visual1:" ? scVisual : l == "contraptions:" ? scContraptions
                                                 : l == "connections:" ? scConnections : scOther;
            tempoNext = l == "tempo:";
            o.layoutFree.push_back(l);
            continue;
        }
        if (tempoNext) {
            o.tempo = l;
            tempoNext = false;
        }
        // Lines under "visual1:" are left out of the outline altogether.
        if (section == scVisual) continue;
        if (section == scContraptions) {
            // The outline gets the line without its editor layout; these lines are sorted and
            // appended at the end, so a change in node order alone compares equal. The records
            // keep the full line for naming.
            const std::string_view free = WithoutEditorLayout(l);
            contraptions.emplace_back(free);
            const TRecordFields f = Fields(l);
            o.names.emplace_back(f.name);
            o.records.emplace(std::string(f.name), l);
            continue;
        }
        // Connection lines go into both the wire set and the outline.
        if (section == scConnections) o.wires.insert(l);
        o.layoutFree.push_back(l);
    }
    std::sort(contraptions.begin(), contraptions.end());
    o.layoutFree.insert(o.layoutFree.end(), contraptions.begin(), contraptions.end());
    return o;
}

// One contraption is named by its own name, more by their count: "Delete Delay" against "Delete 3
// Contraptions".
std::string Count(std::size_t n, const std::string& one) {
    return n == 1 ? one : std::to_string(n) + " Contraptions";
}
}  // namespace

std::string TDocumentHistory::NameOf(const State& from, const State& to) const {
    const TOutline a = Outline(from.lines), b = Outline(to.lines);
    std::vector<std::string> added, removed, changed;
    for (const std::string& name : b.names)
        if (!a.records.count(name)) added.push_back(name);
    for (const std::string& name : a.names)
        if (!b.records.count(name)) removed.push_back(name);
    // One name gone and one new is read as a rename, even when other things changed too.
    if (added.size() == 1 && removed.size() == 1) return "Rename";
    if (!removed.empty() && added.empty()) return "Delete " + Count(removed.size(), removed[0]);
    if (!added.empty() && removed.empty()) return "Add " + Count(added.size(), added[0]);
    // Names both added and removed, other than one of each, get no closer label.
    if (!added.empty()) return "Edit";
    bool moved = false, presets = false;
    std::string property;
    // No name was added, so every name here is also in `from` and at() finds it.
    for (const std::string& name : b.names) {
        const std::string& x = a.records.at(name);
        const std::string& y = b.records.at(name);
        if (x == y) continue;
        const TRecordFields fx = Fields(x), fy = Fields(y);
        if (fx.properties != fy.properties) {
            const auto vx = Values(fx.properties), vy = Values(fy.properties);
            // Only the first differing value of the first changed contraption is named. Lists that
            // differ only in length name nothing here.
            for (std::size_t i = 0; i < std::min(vx.size(), vy.size()); ++i)
                if (vx[i] != vy[i]) {
                    // Without a namer, or when it returns nothing, the label is "Edit".
                    if (property.empty()) property = namer_ ? namer_(name, i) : std::string();
                    if (property.empty()) property = "Edit";
                    break;
                }
        }
        // The rest field up to its last brace holds the presets and is compared first. Only when
        // the presets match does a changed node position count as a move; a change in the editor's
        // open flag or place alone counts as neither.
        if (fx.rest.substr(0, fx.rest.rfind('{')) != fy.rest.substr(0, fy.rest.rfind('{')))
            presets = true;
        else if (WithoutEditorLayout(x) != WithoutEditorLayout(y))
            moved = true;
    }
    // Priority: property, presets, move, wires, tempo, then "Edit".
    if (!property.empty()) return property;
    if (presets) return "Presets";
    if (moved) return "Move";
    if (a.wires != b.wires) {
        // An equal count with different wires, such as one wire replaced by another, counts as
        // "Wire".
        const bool more = b.wires.size() >= a.wires.size();
        return more ? "Wire" : "Unwire";
    }
    if (a.tempo != b.tempo) return "Tempo";
    return "Edit";
}

void TDocumentHistory::Reset(std::string_view text) {
    states_.clear();
    states_.push_back(Split(text, nullptr));
    position_ = 0;
    saved_ = 0;
    started_ = true;
}

bool TDocumentHistory::Commit(std::string_view text, std::string name) {
    // Until Reset has run, the first commit only sets the starting state.
    if (!started_) {
        // Nothing to compare with yet: this is where the history starts.
        Reset(text);
        return false;
    }
    const State& current = states_[position_];
    // Splitting against the current state shares its unchanged lines, so equal text gives an equal
    // pointer vector.
    State next = Split(text, &current);
    if (next.lines == current.lines) return false;
    // A layout-only change leaves the current state as it was; that layout is recorded with the
    // next real step's text.
    if (Outline(next.lines).layoutFree == Outline(current.lines).layoutFree) return false;
    next.name = name.empty() ? NameOf(current, next) : std::move(name);
    // Drops the redo states; a saved marker among them can no longer be reached.
    states_.resize(position_ + 1);
    if (saved_ != NotSaved && saved_ > position_) saved_ = NotSaved;
    states_.push_back(std::move(next));
    ++position_;
    // Keeps at most maxSteps_ steps plus the starting state. With maxSteps_ 2 and a fourth state,
    // the first state is erased, the position goes from 3 to 2 and the saved marker from 1 to 0; a
    // saved state that is erased becomes NotSaved.
    while (states_.size() > maxSteps_ + 1) {
        states_.erase(states_.begin());
        --position_;
        saved_ = saved_ == NotSaved || saved_ == 0 ? NotSaved : saved_ - 1;
    }
    return true;
}

const std::string& TDocumentHistory::UndoName() const {
    static const std::string none;
    // A state is named by the step that led to it, so undo shows the current state's name and redo
    // shows the next state's name.
    return CanUndo() ? states_[position_].name : none;
}

const std::string& TDocumentHistory::RedoName() const {
    static const std::string none;
    return CanRedo() ? states_[position_ + 1].name : none;
}

std::string TDocumentHistory::Undo() {
    // At either end the position stays and the current text is returned again.
    if (CanUndo()) --position_;
    return Text();
}

std::string TDocumentHistory::Redo() {
    if (CanRedo()) ++position_;
    return Text();
}

void TDocumentHistory::MarkSaved(std::string_view text) {
    // When Commit makes no step, the current state is replaced by the saved text, layout included,
    // and keeps its step name. Going back to this state then restores the saved layout.
    if (!Commit(text)) {
        // Only the layout differs: the saved state is the current one as it is now.
        State now = Split(text, &states_[position_]);
        now.name = states_[position_].name;
        states_[position_] = std::move(now);
    }
    saved_ = position_;
}

std::size_t TDocumentHistory::MemoryBytes() const {
    // Lines shared between states are counted once, by address.
    std::set<const std::string*> seen;
    std::size_t bytes = sizeof(*this);
    for (const State& state : states_) {
        // Capacities count reserved memory, not just the used part.
        bytes += sizeof(State) + state.lines.capacity() * sizeof(Line) + state.name.capacity();
        for (const Line& line : state.lines)
            if (seen.insert(line.get()).second) bytes += sizeof(std::string) + line->capacity() + 32;
    }
    return bytes;
}
