// The patcher pane: a scrolling owner-drawn canvas holding one box (node) per
// contraption, with inlet sockets on the top edge, outlet sockets on the bottom
// edge and straight wires (connections) from outlets to inlets. The pane knows
// nothing about audio: each node carries an untyped pointer to its owner's
// object, and the owner hears of every structural change through signals it may
// veto. Everything draws into an off-screen scene image that is shown with one
// copy; node drags and wiring only copy the scene and draw what moves.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>
#include <vector>

#include "controls/patchergeometry.h"

class NXScrollingCanvas;
class NXPatcherPanel;
class NXPatcherConnection;

// Per-direction scrolling settings of a scrolling canvas.
class NXScrollingCanvasScrollBar {
public:
    NXScrollingCanvasScrollBar(NXScrollingCanvas* control, Qt::Orientation kind);
    NXScrollingCanvasScrollBar(const NXScrollingCanvasScrollBar&) = delete;
    // Copies Increment only, as the settings object of another canvas would.
    NXScrollingCanvasScrollBar& operator=(const NXScrollingCanvasScrollBar& other);

    int Increment() const { return increment_; }  // pixels per line step, default 8
    void SetIncrement(int pixels);
    // Scroll continuously while the thumb is dragged; when false (the default),
    // only when it is released.
    bool Tracking() const { return tracking_; }
    void SetTracking(bool tracking);
    int Margin() const { return margin_; }  // kept and copied by owners, not used
    void SetMargin(int margin) { margin_ = margin; }
    Qt::Orientation Kind() const { return kind_; }
    NXScrollingCanvas* Control() const { return control_; }

private:
    friend class NXScrollingCanvas;
    void Apply();  // pushes the settings to the scroll bar
    NXScrollingCanvas* control_;
    Qt::Orientation kind_;
    int increment_ = 8;
    bool tracking_ = false;
    int margin_ = 0;
};

enum NXBorderStyle { bsNone, bsSingle };

// A scrollable owner-drawn window that keeps a content rectangle (the extent)
// in client coordinates. Scrolling is expressed as the content moving: the
// scroll position is -ExtentLeft() (-ExtentTop()). Both scroll bars are always
// shown and are disabled when there is nothing to scroll.
class NXScrollingCanvas : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit NXScrollingCanvas(QWidget* parent = nullptr);
    ~NXScrollingCanvas() override;

    NXScrollingCanvasScrollBar& HorzScrollBar() { return horz_; }
    NXScrollingCanvasScrollBar& VertScrollBar() { return vert_; }
    NXBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(NXBorderStyle style);  // bsSingle: a sunken 3D edge

    // Stores the content rectangle, widened so that it always holds the visible
    // area (Left <= 0, Top <= 0, Right >= visible width, Bottom >= visible
    // height), and updates both scroll bars.
    void SetExtent(int left, int top, int right, int bottom);
    void SetExtentLeft(int left) { SetExtent(left, extentTop_, extentRight_, extentBottom_); }
    void SetExtentTop(int top) { SetExtent(extentLeft_, top, extentRight_, extentBottom_); }
    void SetExtentRight(int right) { SetExtent(extentLeft_, extentTop_, right, extentBottom_); }
    void SetExtentBottom(int bottom) { SetExtent(extentLeft_, extentTop_, extentRight_, bottom); }
    int ExtentLeft() const { return extentLeft_; }
    int ExtentTop() const { return extentTop_; }
    int ExtentRight() const { return extentRight_; }
    int ExtentBottom() const { return extentBottom_; }
    int ExtentWidth() const { return extentRight_ - extentLeft_; }
    int ExtentHeight() const { return extentBottom_ - extentTop_; }
    // The client area the content is shown in.
    QSize VisibleSize() const;

    // Hooks. AdjustOrigin runs after every size change: it keeps empty space from
    // showing right of or below scrolled content, then calls UpdateExtent.
    virtual void AdjustOrigin();
    // Draws the client area (the dirty part of it at least).
    virtual void Paint(QPainter& canvas, const QRect& dirty);
    // Moves the content by (dx, dy) pixels; nothing in the base class.
    virtual void ScrollBy(int dx, int dy);
    // Recomputes the extent from the content; nothing in the base class.
    virtual void UpdateExtent();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class NXScrollingCanvasScrollBar;
    void ScrollRequest(Qt::Orientation kind, int position);

    NXScrollingCanvasScrollBar horz_;
    NXScrollingCanvasScrollBar vert_;
    NXBorderStyle borderStyle_ = bsNone;
    int extentLeft_ = 0, extentTop_ = 0, extentRight_ = 0, extentBottom_ = 0;
    bool settingBars_ = false;
};

// One box of the patcher. Its size follows from its caption and is recomputed
// each time it is drawn; a new node has bounds (X, Y, X, Y) until then.
class NXPatcherNode {
public:
    NXPatcherNode(const NXPatcherNode&) = delete;
    NXPatcherNode& operator=(const NXPatcherNode&) = delete;

    QString Caption;
    int InletCount = 0;
    int OutletCount = 0;
    void* Data = nullptr;  // the owner's object; the panel never dereferences it
    bool Selected = false;
    NXPatcherRect BoundsRect;

    int Left() const { return BoundsRect.Left; }
    int Top() const { return BoundsRect.Top; }
    int Right() const { return BoundsRect.Right; }
    int Bottom() const { return BoundsRect.Bottom; }
    // Moving keeps the size.
    void SetLeft(int left);
    void SetTop(int top);
    int Width() const { return BoundsRect.Right - BoundsRect.Left; }
    int Height() const { return BoundsRect.Bottom - BoundsRect.Top; }
    NXPatcherNodeHit HitTest(int x, int y) const { return PatcherNodeHitTest(BoundsRect, InletCount, OutletCount, x, y); }
    // Every wire touching this node, as source or destination, oldest first.
    const std::vector<NXPatcherConnection*>& Connections() const { return connections_; }
    NXPatcherPanel* Owner() const { return owner_; }

private:
    friend class NXPatcherPanel;
    friend class NXPatcherConnection;
    NXPatcherNode(NXPatcherPanel* owner, int x, int y, const QString& caption, int inlets, int outlets, void* data);
    void MoveBy(int dx, int dy);

    std::vector<NXPatcherConnection*> connections_;
    NXPatcherPanel* owner_;
};

// A wire from an outlet of Source to an inlet of Destination.
class NXPatcherConnection {
public:
    NXPatcherConnection(NXPatcherNode* source, int sourceOutlet, NXPatcherNode* destination, int destinationInlet);
    // An attached wire leaves both nodes' connection lists.
    ~NXPatcherConnection();
    NXPatcherConnection(const NXPatcherConnection&) = delete;
    NXPatcherConnection& operator=(const NXPatcherConnection&) = delete;

    bool Selected = false;
    NXPatcherNode* Source() const { return source_; }
    int SourceOutlet() const { return sourceOutlet_; }
    NXPatcherNode* Destination() const { return destination_; }
    int DestinationInlet() const { return destinationInlet_; }
    NXPatcherPoint StartPoint() const { return start_; }
    NXPatcherPoint EndPoint() const { return end_; }
    bool Attached() const { return attached_; }

    // Recomputes the end points from the nodes' bounds.
    void UpdatePoints();
    // Enters the wire in both nodes' connection lists (once) and updates the points.
    void Attach();
    bool HitTest(int x, int y) const { return PatcherWireHitTest(start_, end_, x, y); }

private:
    NXPatcherNode* source_;
    int sourceOutlet_;
    NXPatcherNode* destination_;
    int destinationInlet_;
    NXPatcherPoint start_, end_;
    bool attached_ = false;
};

class NXPatcherPanel : public NXScrollingCanvas {
    Q_OBJECT
public:
    // Client coordinates are the viewport's: mouse signals, NodeAt and node
    // bounds all use them. For a context menu set Qt::CustomContextMenu on the
    // panel; customContextMenuRequested then reports client coordinates too.
    explicit NXPatcherPanel(QWidget* parent = nullptr);
    // Deletes every wire (last first) and then every node (last first), raising
    // the deletion signals for each; vetoes are not possible here. An owner whose
    // handlers must not run during its own destruction clears the panel (or
    // disconnects) first.
    ~NXPatcherPanel() override;

    // Creates a node at (x, y), topmost, as the only selected node; no signal.
    // The extent is not updated.
    NXPatcherNode* AddNode(int x, int y, const QString& caption, int inletCount, int outletCount, void* data);
    // Creates and attaches a wire; no signal. Returns null when either node is
    // not one of this panel's.
    NXPatcherConnection* AddConnection(NXPatcherNode* source, int sourceOutlet, NXPatcherNode* destination,
                                       int destinationInlet);
    // Deletes every node (and so every wire) through DeleteNode.
    void Clear();
    // Gives a node another caption (its box fits it); redrawn at once.
    void SetNodeCaption(NXPatcherNode* node, const QString& caption);
    // Moves a node's box to (x, y) with its wires' ends; no signal, nothing drawn.
    void MoveNodeTo(NXPatcherNode* node, int x, int y);
    // Puts the nodes and wires in the given orders (each holding all of them
    // once; otherwise nothing changes); no signal, nothing drawn.
    void SetOrder(const std::vector<NXPatcherNode*>& nodes, const std::vector<NXPatcherConnection*>& connections);
    // Index of the first node in list order whose bounds (sockets included)
    // hold the point, or -1.
    int NodeAt(int x, int y) const;

    // List order is drawing order: the last node is topmost.
    NXPatcherNode* Nodes(int index) const;
    int NodeCount() const { return int(nodes_.size()); }
    int IndexOfNode(const NXPatcherNode* node) const;
    NXPatcherConnection* Connections(int index) const;
    int ConnectionCount() const { return int(connections_.size()); }
    NXPatcherNode* SelectedNodes(int index) const;
    int SelectedNodeCount() const { return int(selectedNodes_.size()); }
    NXPatcherConnection* SelectedConnections(int index) const;
    int SelectedConnectionCount() const { return int(selectedConnections_.size()); }

    // Set by every structural change and every drag of selected nodes; the panel
    // never clears it.
    bool Modified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

    // Raises OnDeleteConnection; unless vetoed removes and destroys the wire.
    // True when the wire is gone.
    bool DeleteConnection(NXPatcherConnection* connection);
    // Deletes the node's wires, last first, then raises OnDeleteNode and destroys
    // the node. A vetoed wire stops the deletion (false is returned).
    bool DeleteNode(NXPatcherNode* node);
    // The selected wires (last first), then the selected nodes (last first).
    void DeleteSelection();
    void SelectAll();
    void DeselectAll();
    // Nodes are redrawn at once; wire selection shows with the next Render.
    void SelectNodeExclusive(NXPatcherNode* node);
    void AddNodeToSelection(NXPatcherNode* node);
    void RemoveNodeFromSelection(NXPatcherNode* node);
    void SelectConnectionExclusive(NXPatcherConnection* connection);
    void AddConnectionToSelection(NXPatcherConnection* connection);
    void RemoveConnectionFromSelection(NXPatcherConnection* connection);

    // Redraws the scene image (leaving out the selected nodes and their wires
    // when asked), and copies the scene to the window.
    void Render(bool withoutSelection = false);
    // Between BeginUpdate and EndUpdate (which nest) nothing is drawn: a whole
    // document's nodes and wires go in without redrawing the pane for each.
    // The last EndUpdate renders the scene and shows it.
    void BeginUpdate() { ++updating_; }
    void EndUpdate();
    bool Updating() const { return updating_ > 0; }
    void ShowScene();
    const QImage& SceneBitmap() const { return scene_; }

    void Paint(QPainter& canvas, const QRect& dirty) override;
    void ScrollBy(int dx, int dy) override;
    void UpdateExtent() override;

Q_SIGNALS:
    // Connect directly (the default within one thread): the handlers may veto
    // through abort, which is false on entry.
    void OnDeleteNode(NXPatcherPanel* sender, NXPatcherNode* node);
    void OnCreateConnection(NXPatcherPanel* sender, NXPatcherConnection* connection, bool& abort);
    void OnDeleteConnection(NXPatcherPanel* sender, NXPatcherConnection* connection, bool& abort);
    void OnClick(NXPatcherPanel* sender);
    void OnDblClick(NXPatcherPanel* sender);
    void OnMouseDown(NXPatcherPanel* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void OnMouseMove(NXPatcherPanel* sender, Qt::KeyboardModifiers modifiers, int x, int y);
    void OnMouseUp(NXPatcherPanel* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void MousePress(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseMove(Qt::KeyboardModifiers modifiers, int x, int y);
    void MouseRelease(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y);

    void EnsureBitmaps();
    void ShowImage(const QImage& image);
    void UpdateNodeSize(NXPatcherNode* node) const;
    void DrawNode(QPainter& p, NXPatcherNode* node, bool selectedLook) const;
    void DrawConnection(QPainter& p, const NXPatcherConnection* connection, bool selectedLook) const;
    // Draws a node on the window and on the scene image.
    void RedrawNode(NXPatcherNode* node);
    bool SelectedLook(const NXPatcherNode* node) const;


    void DrawSocketSpot(NXPatcherNode* node, bool inlet, int index, bool highlighted);
    void SetHighlight(NXPatcherNode* node, bool inlet, int index);
    void ClearHighlight();
    void DrawRubberBand();
    QImage& HighlightTarget();

    bool RemoveConnection(NXPatcherConnection* connection, bool allowVeto);
    void RemoveNode(NXPatcherNode* node);
    void ForgetInteraction(const NXPatcherNode* node);

    std::vector<NXPatcherNode*> nodes_;
    std::vector<NXPatcherConnection*> connections_;
    std::vector<NXPatcherNode*> selectedNodes_;
    std::vector<NXPatcherConnection*> selectedConnections_;
    QImage scene_;  // the whole patch as last rendered
    QImage work_;   // scene plus what moves, during drags and wiring
    QImage front_;  // what the window shows
    bool modified_ = false;
    int updating_ = 0;

    // Interaction state.
    NXPatcherPoint lastPos_;
    NXPatcherNode* hoverNode_ = nullptr;  // node whose socket is under the pointer
    NXPatcherNode* highlightNode_ = nullptr;
    int highlightInlet_ = -1;
    int highlightOutlet_ = -1;
    NXPatcherNode* dragAnchor_ = nullptr;
    bool draggingNodes_ = false;
    bool wiring_ = false;
    bool rubberBand_ = false;
    bool moved_ = false;
    NXPatcherNode* wireAnchor_ = nullptr;
    int wireAnchorIndex_ = -1;
    bool wireFromOutlet_ = false;
    NXPatcherPoint wireAnchorPoint_;
    NXPatcherPoint bandStart_, bandEnd_;
};
