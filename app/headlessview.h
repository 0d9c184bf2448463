// The document's view for the modes without a display (--rewrite, --render,
// --play): nodes and wires in plain ordered lists, the pane layout as numbers,
// message-box texts on standard error (or another stream), and every question
// answered with "No" (or "Cancel" where it is offered), every dialog cancelled.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/documentview.h"

class THeadlessDocumentView : public TDocumentView {
public:
    // The patcher pane width and visibility a new main window has.
    static constexpr int DefaultPatcherPaneWidth = 180;
    // The splitter's largest target size before the window is laid out.
    static constexpr int MaxPatcherPaneWidth = 5000;

    // messages: where message-box texts go; standard error when none.
    explicit THeadlessDocumentView(TAudioEngineModule& engine, std::ostream* messages = nullptr);
    // Destroys the contraptions of every node left.
    ~THeadlessDocumentView() override;
    THeadlessDocumentView(const THeadlessDocumentView&) = delete;
    THeadlessDocumentView& operator=(const THeadlessDocumentView&) = delete;

    void ShowTempo(int tempo) override { tempo_ = tempo; }
    int PatcherPaneWidth() const override { return paneWidth_; }
    void SetPatcherPaneWidth(int width) override;
    bool PatcherPaneShown() const override { return patcherShown_; }
    bool PropertiesPaneShown() const override { return propertiesShown_; }
    void ShowPanes(bool patcherPane, bool propertiesPane) override;

    int NodeCount() const override { return static_cast<int>(nodes_.size()); }
    TWeavingContraption* NodeContraption(int node) const override;
    void NodePosition(int node, int& x, int& y) const override;
    int AddNode(int x, int y, TWeavingContraption& contraption) override;
    int ConnectionCount() const override { return static_cast<int>(wires_.size()); }
    TDocumentWire Connection(int index) const override;
    void AddConnection(int sourceNode, int outlet, int destinationNode, int inlet) override;
    void ClearPatcher() override;
    void SetNodePosition(int node, int x, int y) override { MoveNode(node, x, y); }
    void RemoveNode(int node) override;
    void RemoveConnection(int index) override;
    void ReorderPatch(const std::vector<int>& nodes, const std::vector<int>& wires) override;
    bool PatcherModified() const override { return modified_; }
    void ClearPatcherModified() override { modified_ = false; }

    void BeginLongOperation() override {}
    void EndLongOperation() override {}
    void RefreshAudioControls() override {}
    void SetCaption(const std::string& caption) override { caption_ = caption; }

    TMessageAnswer ShowMessage(const std::string& text, const std::string& caption, TMessageButtons buttons,
                               TMessageIcon icon) override;
    std::optional<std::string> ChooseOpenFile(const TFileDialogRequest& request) override;
    std::optional<std::string> ChooseSaveFile(const TFileDialogRequest& request) override;

    // What the window would show.
    int TempoBox() const { return tempo_; }
    const std::string& Caption() const { return caption_; }
    // Every message text shown so far, in order.
    const std::vector<std::string>& Messages() const { return messages_; }
    // Moves a node (what dragging it in the pane does).
    void MoveNode(int node, int x, int y);

private:
    struct Node {
        int x, y;
        TWeavingContraption* contraption;
    };

    TAudioEngineModule& engine_;
    std::ostream& out_;
    std::vector<Node> nodes_;
    std::vector<TDocumentWire> wires_;
    std::vector<std::string> messages_;
    std::string caption_;
    int tempo_ = 120;
    int paneWidth_ = DefaultPatcherPaneWidth;
    bool patcherShown_ = true;
    bool propertiesShown_ = true;
    bool modified_ = false;
};
