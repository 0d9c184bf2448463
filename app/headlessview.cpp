/*
 * Holds the patch for the modes without a display, as two vectors: nodes keep a position and a
 * contraption pointer, and wires refer to nodes by index. Because wires use indices, RemoveNode
 * and ReorderPatch renumber the wires whenever nodes shift. Each edit sets the modified flag until
 * ClearPatcherModified resets it. Contraptions added as nodes are later destroyed through the
 * engine by RemoveNode, ClearPatcher or the destructor. Each message is recorded, echoed to the
 * stream and answered with the most cautious button offered.
 */
#include "app/headlessview.h"

#include <algorithm>
#include <iostream>

#include "audio/AudioEngine.h"
#include "framework/contraption.h"

// Only a reference to the stream is kept, so the caller's stream must outlive the view.
THeadlessDocumentView::THeadlessDocumentView(TAudioEngineModule& engine, std::ostream* messages)
    : engine_(engine), out_(messages ? *messages : std::cerr) {}

// This runs while the engine is still alive, so its pipes can be disconnected and its contraptions
// destroyed.
THeadlessDocumentView::~THeadlessDocumentView() { ClearPatcher(); }

void THeadlessDocumentView::SetPatcherPaneWidth(int width) {
    // Example: -10 becomes 0 and 9000 becomes 5000.
    paneWidth_ = std::clamp(width, 0, MaxPatcherPaneWidth);
}

void THeadlessDocumentView::ShowPanes(bool patcherPane, bool propertiesPane) {
    patcherShown_ = patcherPane;
    propertiesShown_ = propertiesPane;
}

TWeavingContraption* THeadlessDocumentView::NodeContraption(int node) const {
    if (node < 0 || node >= NodeCount()) return nullptr;
    return nodes_[static_cast<std::size_t>(node)].contraption;
}

// An out-of-range node leaves x and y untouched, so callers should set them beforehand.
void THeadlessDocumentView::NodePosition(int node, int& x, int& y) const {
    if (node < 0 || node >= NodeCount()) return;
    x = nodes_[static_cast<std::size_t>(node)].x;
    y = nodes_[static_cast<std::size_t>(node)].y;
}

void THeadlessDocumentView::MoveNode(int node, int x, int y) {
    if (node < 0 || node >= NodeCount()) return;
    nodes_[static_cast<std::size_t>(node)].x = x;
    nodes_[static_cast<std::size_t>(node)].y = y;
    modified_ = true;
}

// The returned index is the old node count, e.g. 3 when three nodes already exist.
int THeadlessDocumentView::AddNode(int x, int y, TWeavingContraption& contraption) {
    nodes_.push_back({x, y, &contraption});
    modified_ = true;
    return NodeCount() - 1;
}

TDocumentWire THeadlessDocumentView::Connection(int index) const {
    // All four fields set to -1 mark an index that does not exist.
    if (index < 0 || index >= ConnectionCount()) return {-1, -1, -1, -1};
    return wires_[static_cast<std::size_t>(index)];
}

void THeadlessDocumentView::AddConnection(int sourceNode, int outlet, int destinationNode, int inlet) {
    wires_.push_back({sourceNode, outlet, destinationNode, inlet});
    modified_ = true;
}

void THeadlessDocumentView::ClearPatcher() {
    // An empty patch returns early and does not set the modified flag.
    if (nodes_.empty() && wires_.empty()) return;
    const TGraphEdits edits(engine_);
    // Every wire is disconnected before any contraption is destroyed.
    for (const TDocumentWire& w : wires_)
        engine_.DisconnectPipes(NodeContraption(w.sourceNode), w.outlet, NodeContraption(w.destinationNode), w.inlet);
    wires_.clear();
    // Destroy from a moved-out list, so the view never lists a contraption that is gone.
    std::vector<Node> nodes;
    nodes.swap(nodes_);
    for (const Node& n : nodes) DestroyContraption(engine_, n.contraption);
    modified_ = true;
}

void THeadlessDocumentView::RemoveConnection(int index) {
    if (index < 0 || index >= ConnectionCount()) return;
    const TDocumentWire w = wires_[static_cast<std::size_t>(index)];
    engine_.DisconnectPipes(NodeContraption(w.sourceNode), w.outlet, NodeContraption(w.destinationNode), w.inlet);
    wires_.erase(wires_.begin() + index);
    modified_ = true;
}

void THeadlessDocumentView::RemoveNode(int node) {
    if (node < 0 || node >= NodeCount()) return;
    // Walking backwards means each erase only shifts wires that have already been visited.
    for (int w = ConnectionCount() - 1; w >= 0; --w) {
        const TDocumentWire& wire = wires_[static_cast<std::size_t>(w)];
        if (wire.sourceNode == node || wire.destinationNode == node) RemoveConnection(w);
    }
    TWeavingContraption* contraption = nodes_[static_cast<std::size_t>(node)].contraption;
    nodes_.erase(nodes_.begin() + node);
    // Example: after removing node 1, a wire from 2 to 3 becomes a wire from 1 to 2.
    for (TDocumentWire& wire : wires_) {
        if (wire.sourceNode > node) --wire.sourceNode;
        if (wire.destinationNode > node) --wire.destinationNode;
    }
    // The contraption is destroyed only once no node or wire refers to it anymore.
    DestroyContraption(engine_, contraption);
    modified_ = true;
}

void THeadlessDocumentView::ReorderPatch(const std::vector<int>& nodes, const std::vector<int>& wires) {
    // nodes[i] is the old index of the node that moves to position i, and wires works the same
    // way; if either size differs from the current count, nothing changes.
    if (nodes.size() != nodes_.size() || wires.size() != wires_.size()) return;
    std::vector<Node> newNodes;
    std::vector<int> newIndex(nodes_.size(), -1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        newNodes.push_back(nodes_[static_cast<std::size_t>(nodes[i])]);
        // Example: nodes {2,0,1} gives newIndex {1,2,0}, so a wire from old node 2 to old node 0
        // becomes 0 to 1.
        newIndex[static_cast<std::size_t>(nodes[i])] = static_cast<int>(i);
    }
    std::vector<TDocumentWire> newWires;
    for (int w : wires) {
        TDocumentWire wire = wires_[static_cast<std::size_t>(w)];
        wire.sourceNode = newIndex[static_cast<std::size_t>(wire.sourceNode)];
        wire.destinationNode = newIndex[static_cast<std::size_t>(wire.destinationNode)];
        newWires.push_back(wire);
    }
    nodes_.swap(newNodes);
    wires_.swap(newWires);
    modified_ = true;
}

TMessageAnswer THeadlessDocumentView::ShowMessage(const std::string& text, const std::string& caption,
                                                  TMessageButtons buttons, TMessageIcon) {
    // The newline is added only on the stream; the recorded text stays exactly as given.
    messages_.push_back(text);
    out_ << caption << ": " << text;
    if (text.empty() || text.back() != '\n') out_ << '\n';
    out_.flush();
    switch (buttons) {
        case mbOK: return maOK;
        case mbYesNo: return maNo;
        case mbYesNoCancel: return maCancel;
        case mbRestoreDiscard: return maCancel;  // neither: the copy stays
    }
    // This covers any button value not listed in the switch.
    return maCancel;
}

// With no display, every file dialog acts as if it was cancelled.
std::optional<std::string> THeadlessDocumentView::ChooseOpenFile(const TFileDialogRequest&) { return std::nullopt; }

std::optional<std::string> THeadlessDocumentView::ChooseSaveFile(const TFileDialogRequest&) { return std::nullopt; }
