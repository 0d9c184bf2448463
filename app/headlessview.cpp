#include "app/headlessview.h"

#include <algorithm>
#include <iostream>

#include "audio/AudioEngine.h"
#include "framework/contraption.h"

THeadlessDocumentView::THeadlessDocumentView(TAudioEngineModule& engine, std::ostream* messages)
    : engine_(engine), out_(messages ? *messages : std::cerr) {}

THeadlessDocumentView::~THeadlessDocumentView() { ClearPatcher(); }

void THeadlessDocumentView::SetPatcherPaneWidth(int width) {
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

int THeadlessDocumentView::AddNode(int x, int y, TWeavingContraption& contraption) {
    nodes_.push_back({x, y, &contraption});
    modified_ = true;
    return NodeCount() - 1;
}

TDocumentWire THeadlessDocumentView::Connection(int index) const {
    if (index < 0 || index >= ConnectionCount()) return {-1, -1, -1, -1};
    return wires_[static_cast<std::size_t>(index)];
}

void THeadlessDocumentView::AddConnection(int sourceNode, int outlet, int destinationNode, int inlet) {
    wires_.push_back({sourceNode, outlet, destinationNode, inlet});
    modified_ = true;
}

void THeadlessDocumentView::ClearPatcher() {
    if (nodes_.empty() && wires_.empty()) return;
    for (const TDocumentWire& w : wires_)
        engine_.DisconnectPipes(NodeContraption(w.sourceNode), w.outlet, NodeContraption(w.destinationNode), w.inlet);
    wires_.clear();
    // Destroy from a moved-out list, so the view never lists a contraption that is gone.
    std::vector<Node> nodes;
    nodes.swap(nodes_);
    for (const Node& n : nodes) DestroyContraption(engine_, n.contraption);
    modified_ = true;
}

TMessageAnswer THeadlessDocumentView::ShowMessage(const std::string& text, const std::string& caption,
                                                  TMessageButtons buttons, TMessageIcon) {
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
    return maCancel;
}

std::optional<std::string> THeadlessDocumentView::ChooseOpenFile(const TFileDialogRequest&) { return std::nullopt; }

std::optional<std::string> THeadlessDocumentView::ChooseSaveFile(const TFileDialogRequest&) { return std::nullopt; }
