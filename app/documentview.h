// What the document needs of the window that shows it: the tempo box, the two
// panes, the patcher pane's nodes and wires (in the pane's order), the busy
// cursor, the caption, the audio controls, message boxes and file dialogs.
// The main window implements it over its controls; THeadlessDocumentView
// (app/headlessview.h) implements it for the modes without a display. The
// document reader and writer go only through this interface, so both read and
// write documents the same way.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/filedialogrequest.h"

class TAudioEngineModule;
class TWeavingContraption;

// mbRestoreDiscard: the buttons "Restore" and "Discard" (a recovery copy at start).
enum TMessageButtons { mbOK, mbYesNo, mbYesNoCancel, mbRestoreDiscard };
enum TMessageIcon { miNone, miInformation, miWarning, miError, miQuestion };
enum TMessageAnswer { maOK, maYes, maNo, maCancel, maRestore, maDiscard };

// A patcher wire by node indices.
struct TDocumentWire {
    int sourceNode;
    int outlet;
    int destinationNode;
    int inlet;
};

class TDocumentView {
public:
    virtual ~TDocumentView() = default;

    // The tempo box shows the tempo (its text and its up-down position) in the
    // normal window-text colour.
    virtual void ShowTempo(int tempo) = 0;

    // Width of the patcher pane in pixels.
    virtual int PatcherPaneWidth() const = 0;
    // Sets the width, limited to what the splitter allows.
    virtual void SetPatcherPaneWidth(int width) = 0;
    virtual bool PatcherPaneShown() const = 0;
    virtual bool PropertiesPaneShown() const = 0;
    // Shows or hides the panes as the View menu's two commands do.
    virtual void ShowPanes(bool patcherPane, bool propertiesPane) = 0;

    // Patcher nodes, in the pane's order (the order of creation).
    virtual int NodeCount() const = 0;
    // The contraption a node carries (its Data).
    virtual TWeavingContraption* NodeContraption(int node) const = 0;
    // The left and top of the node's box in the pane's client coordinates.
    virtual void NodePosition(int node, int& x, int& y) const = 0;
    // Appends a node at (x, y) carrying the contraption, captioned with its name
    // and with its processor's inlet and outlet counts; the node now owns the
    // contraption. Returns the node's index. Marks the pane modified.
    virtual int AddNode(int x, int y, TWeavingContraption& contraption) = 0;

    // Patcher wires, in the pane's order.
    virtual int ConnectionCount() const = 0;
    virtual TDocumentWire Connection(int index) const = 0;
    // Appends a wire between two nodes; the engine is already connected.
    // Marks the pane modified.
    virtual void AddConnection(int sourceNode, int outlet, int destinationNode, int inlet) = 0;

    // Removes every wire and node. Each node's contraption is destroyed under
    // the audio lock (DestroyContraption).
    virtual void ClearPatcher() = 0;

    // Edits that bring a patch to an earlier or later state of its history.
    // Each marks the pane modified.
    // Moves a node's box to (x, y).
    virtual void SetNodePosition(int node, int x, int y) = 0;
    // Removes a node with its wires (disconnected in the engine) and destroys its
    // contraption under the audio lock.
    virtual void RemoveNode(int node) = 0;
    // Removes a wire and disconnects it in the engine.
    virtual void RemoveConnection(int index) = 0;
    // Puts nodes and wires in a new order: nodes[i] (wires[i]) is the index of
    // the node (wire) that is to come i-th. Each is a permutation of all of them.
    virtual void ReorderPatch(const std::vector<int>& nodes, const std::vector<int>& wires) = 0;

    // Whether the patcher pane changed since ClearPatcherModified.
    virtual bool PatcherModified() const = 0;
    virtual void ClearPatcherModified() = 0;

    // Around reading a document: the hourglass cursor and suspended redrawing;
    // then a full redraw, a repaint of the patcher pane and the arrow cursor.
    virtual void BeginLongOperation() = 0;
    virtual void EndLongOperation() = 0;

    // Makes the audio and clock menus and buttons mirror the engine again.
    virtual void RefreshAudioControls() = 0;
    // The main window's caption.
    virtual void SetCaption(const std::string& caption) = 0;

    // A modal message box with exactly this text and caption.
    virtual TMessageAnswer ShowMessage(const std::string& text, const std::string& caption, TMessageButtons buttons,
                                       TMessageIcon icon) = 0;
    // The file dialogs; nothing when cancelled.
    virtual std::optional<std::string> ChooseOpenFile(const TFileDialogRequest& request) = 0;
    virtual std::optional<std::string> ChooseSaveFile(const TFileDialogRequest& request) = 0;
};

// Destroys a contraption under the audio lock: its processor's destructor edits
// the graph the audio thread runs. Views call it for every node they delete.
void DestroyContraption(TAudioEngineModule& engine, TWeavingContraption* contraption);
