/*
 * Keeps a graph of captioned nodes with numbered inlets and outlets, joined by wires that always
 * run from an outlet to an inlet, and lets the user arrange it with the mouse on a scrolling
 * canvas. The canvas base turns scroll bar values into calls to ScrollBy and recomputes the extent
 * through UpdateExtent, and the panel overrides both to shift every node and resize the bars. The
 * panel owns its nodes and wires: it creates them and deletes them, with signals that can veto a
 * deletion or a new wire. Drawing goes into the scene image, which is copied into the front image
 * that Paint puts on screen; drags and wire previews are composed in a third, work image. A press
 * starts one of three gestures, node drag, wiring or rubber band, which the move and release
 * handlers carry on, and an update counter holds all rendering until the last hold ends.
 */
#include "controls/NXPatcherPanel.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "controls/nxdraw.h"

namespace {

// Removes only the first match and reports whether there was one, for lists where a pointer
// appears at most once; an absent item leaves the list unchanged and returns false.
template <typename T>
bool EraseOne(std::vector<T*>& list, const T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// Removes every match, since Attach pushes a wire twice into one node's list when its source and
// destination are the same node.
template <typename T>
void EraseAll(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// NXScrollingCanvasScrollBar

NXScrollingCanvasScrollBar::NXScrollingCanvasScrollBar(NXScrollingCanvas* control, Qt::Orientation kind)
    : control_(control), kind_(kind) {}

// Copies only the increment, then applies it to this object's own bar; the tracking flag, the
// canvas and the orientation stay as they were.
NXScrollingCanvasScrollBar& NXScrollingCanvasScrollBar::operator=(const NXScrollingCanvasScrollBar& other) {
    if (this != &other) SetIncrement(other.increment_);
    return *this;
}

// Each setter stores its value and pushes it straight to the bar through Apply.
void NXScrollingCanvasScrollBar::SetIncrement(int pixels) {
    increment_ = pixels;
    Apply();
}

void NXScrollingCanvasScrollBar::SetTracking(bool tracking) {
    tracking_ = tracking;
    Apply();
}

// Without a canvas or a bar nothing happens; an increment of zero or less still gives a single
// step of 1 pixel.
void NXScrollingCanvasScrollBar::Apply() {
    if (!control_) return;
    QScrollBar* bar = kind_ == Qt::Horizontal ? control_->horizontalScrollBar() : control_->verticalScrollBar();
    if (!bar) return;
    bar->setSingleStep(std::max(1, increment_));
    bar->setTracking(tracking_);
}

// ---------------------------------------------------------------------------
// NXScrollingCanvas

NXScrollingCanvas::NXScrollingCanvas(QWidget* parent)
    : QAbstractScrollArea(parent), horz_(this, Qt::Horizontal), vert_(this, Qt::Vertical) {
    // Both bars stay visible, and they are disabled rather than hidden when the content fits.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // Opaque painting is possible because Paint covers the dirty area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setBackgroundRole(QPalette::Base);
    // The scroll bars exist only once the base is constructed, so the default increment and
    // tracking are pushed here.
    horz_.Apply();
    vert_.Apply();
    // A scroll bar's value is the scroll position; the canvas turns every change
    // into a move of its content. Programmatic updates from SetExtent are skipped.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        // Without this guard, the setValue calls in SetExtent would come back as scroll requests
        // and move the content a second time.
        if (!settingBars_) ScrollRequest(Qt::Horizontal, v);
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!settingBars_) ScrollRequest(Qt::Vertical, v);
    });
    // The end of a scroll action (the bar released) recomputes the extent, after
    // the bar has applied its final position.
    horizontalScrollBar()->installEventFilter(this);
    verticalScrollBar()->installEventFilter(this);
    // An empty extent is widened to the visible size, so both bars start with a range of 0 and
    // disabled.
    SetExtent(0, 0, 0, 0);
}

NXScrollingCanvas::~NXScrollingCanvas() = default;

// Only bsSingle gets a frame, a sunken panel 2 pixels wide; every other style has none.
void NXScrollingCanvas::SetBorderStyle(NXBorderStyle style) {
    borderStyle_ = style;
    if (style == bsSingle) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(2);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
}

// The viewport's size, without the bars and the frame; all extent arithmetic is measured against
// it.
QSize NXScrollingCanvas::VisibleSize() const { return viewport()->size(); }

// The extent is the content's bounding box in viewport coordinates. Left and top are clamped to at
// most 0 and right and bottom to at least the visible size, so the extent always covers the view,
// and the bar's value is minus the left edge. Example: left -150 gives a horizontal bar value of
// 150.
void NXScrollingCanvas::SetExtent(int left, int top, int right, int bottom) {
    const QSize visible = VisibleSize();
    extentLeft_ = std::min(left, 0);
    extentTop_ = std::min(top, 0);
    extentRight_ = std::max(right, visible.width());
    extentBottom_ = std::max(bottom, visible.height());

    // setRange and setValue can emit valueChanged; the flag makes the connected lambdas skip those
    // emissions.
    settingBars_ = true;
    auto setBar = [](QScrollBar* bar, int extent, int visibleSize, int position) {
        // Example: an extent 1050 wide in a view 400 wide gives a range of 0..650 and a page step
        // of 400.
        const int maximum = std::max(0, extent - visibleSize);
        bar->setRange(0, maximum);
        bar->setPageStep(std::max(1, visibleSize));
        bar->setValue(std::clamp(position, 0, maximum));
        // A bar whose range is 0 is disabled, because all content fits.
        bar->setEnabled(maximum > 0);
    };
    setBar(horizontalScrollBar(), ExtentWidth(), visible.width(), -extentLeft_);
    setBar(verticalScrollBar(), ExtentHeight(), visible.height(), -extentTop_);
    settingBars_ = false;
}

// Turns a bar value into the left or top edge the content should have, clamped to the scrollable
// range, and moves the content by the difference. Example: extent 1050 wide, view 400, current
// left -150 and bar value 200: the range is -650..0, the new left is -200, and ScrollBy(-50, 0) is
// called. An unchanged edge moves nothing.
void NXScrollingCanvas::ScrollRequest(Qt::Orientation kind, int position) {
    const QSize visible = VisibleSize();
    if (kind == Qt::Horizontal) {
        const int left = std::clamp(-position, std::min(0, visible.width() - ExtentWidth()), 0);
        if (left != extentLeft_) ScrollBy(left - extentLeft_, 0);
    } else {
        const int top = std::clamp(-position, std::min(0, visible.height() - ExtentHeight()), 0);
        if (top != extentTop_) ScrollBy(0, top - extentTop_);
    }
}

// After a resize, closes a gap left at the right or bottom when the content is larger than the
// view, or scrolls back to the origin when it now fits. Example: the view grows to 500 while
// extentRight_ is 450, so the content shifts 50 pixels right. UpdateExtent then resets the bars
// for the new size.
void NXScrollingCanvas::AdjustOrigin() {
    const QSize visible = VisibleSize();
    int dx = 0, dy = 0;
    if (ExtentWidth() > visible.width()) {
        if (extentRight_ < visible.width()) dx = visible.width() - extentRight_;
    } else if (extentLeft_ < 0) {
        dx = -extentLeft_;
    }
    if (ExtentHeight() > visible.height()) {
        if (extentBottom_ < visible.height()) dy = visible.height() - extentBottom_;
    } else if (extentTop_ < 0) {
        dy = -extentTop_;
    }
    if (dx != 0 || dy != 0) ScrollBy(dx, dy);
    UpdateExtent();
}

// The base draws nothing but the background; the opaque viewport needs the dirty area filled.
void NXScrollingCanvas::Paint(QPainter& canvas, const QRect& dirty) {
    canvas.fillRect(dirty, palette().color(QPalette::Base));
}

// Both hooks are empty here; the panel overrides them.
void NXScrollingCanvas::ScrollBy(int, int) {}

void NXScrollingCanvas::UpdateExtent() {}

// The dirty rectangle arrives in viewport coordinates, the same space as the extent.
void NXScrollingCanvas::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    Paint(p, event->rect());
}

// The base class's handling comes first, so AdjustOrigin works with the resized scroll area.
void NXScrollingCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    AdjustOrigin();
}

void NXScrollingCanvas::scrollContentsBy(int, int) {
    // Content moves through ScrollBy, driven by the scroll bars' values.
}

// The zero-delay timer runs UpdateExtent after the bar has handled the release and settled on its
// final value. The base class's result is returned, so the event still reaches the bar.
bool NXScrollingCanvas::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == horizontalScrollBar() || watched == verticalScrollBar()) &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)) {
        QTimer::singleShot(0, this, [this] { UpdateExtent(); });
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// NXPatcherNode

NXPatcherNode::NXPatcherNode(NXPatcherPanel* owner, int x, int y, const QString& caption, int inlets, int outlets,
                             void* data)
    : Caption(caption), InletCount(std::max(0, inlets)), OutletCount(std::max(0, outlets)), Data(data),
      BoundsRect{x, y, x, y}, owner_(owner) {}

// Moves both edges together, so the node keeps its width and height.
void NXPatcherNode::SetLeft(int left) { MoveBy(left - BoundsRect.Left, 0); }

void NXPatcherNode::SetTop(int top) { MoveBy(0, top - BoundsRect.Top); }

// Moves only the bounds; wire end points stay put until the caller runs UpdatePoints on the node's
// wires.
void NXPatcherNode::MoveBy(int dx, int dy) {
    BoundsRect.Left += dx;
    BoundsRect.Right += dx;
    BoundsRect.Top += dy;
    BoundsRect.Bottom += dy;
}

// ---------------------------------------------------------------------------
// NXPatcherConnection

NXPatcherConnection::NXPatcherConnection(NXPatcherNode* source, int sourceOutlet, NXPatcherNode* destination,
                                         int destinationInlet)
    : source_(source), sourceOutlet_(sourceOutlet), destination_(destination), destinationInlet_(destinationInlet) {}

// Only an attached wire sits in its nodes' lists, so a wire vetoed before Attach is deleted
// without touching them. The panel's own list is left to the panel.
NXPatcherConnection::~NXPatcherConnection() {
    if (!attached_) return;
    EraseAll(source_->connections_, this);
    EraseAll(destination_->connections_, this);
}

// End points are derived from the nodes' current bounds and socket indices; a missing node keeps
// the old point.
void NXPatcherConnection::UpdatePoints() {
    if (source_) start_ = PatcherOutletPoint(source_->BoundsRect, sourceOutlet_);
    if (destination_) end_ = PatcherInletPoint(destination_->BoundsRect, destinationInlet_);
}

// Repeated calls do nothing, and so does a call without both ends. The end points are computed
// here, so a new wire is placed before it is first drawn.
void NXPatcherConnection::Attach() {
    if (attached_ || !source_ || !destination_) return;
    source_->connections_.push_back(this);
    destination_->connections_.push_back(this);
    attached_ = true;
    UpdatePoints();
}

// ---------------------------------------------------------------------------
// NXPatcherPanel

NXPatcherPanel::NXPatcherPanel(QWidget* parent) : NXScrollingCanvas(parent) {
    // Focus is taken by the press handler itself, so that it can tell whether the
    // panel had focus before the press.
    setFocusPolicy(Qt::TabFocus);
    // Tracking on the viewport delivers moves without a pressed button, which drive the socket
    // highlight while hovering.
    viewport()->setMouseTracking(true);
}

// The selection lists go first, then every wire with vetoes ignored, then the nodes, so each node
// has no wires left when RemoveNode runs. Taking from the back makes each EraseOne find its item
// at the end.
NXPatcherPanel::~NXPatcherPanel() {
    selectedNodes_.clear();
    selectedConnections_.clear();
    while (!connections_.empty()) RemoveConnection(connections_.back(), false);
    while (!nodes_.empty()) RemoveNode(nodes_.back());
}

// Each indexed accessor checks the index against its count and returns null outside it.
NXPatcherNode* NXPatcherPanel::Nodes(int index) const {
    return index >= 0 && index < NodeCount() ? nodes_[size_t(index)] : nullptr;
}

// A result of -1 means the node is not on this panel; several methods use it as a membership test.
int NXPatcherPanel::IndexOfNode(const NXPatcherNode* node) const {
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    return it == nodes_.end() ? -1 : int(it - nodes_.begin());
}

NXPatcherConnection* NXPatcherPanel::Connections(int index) const {
    return index >= 0 && index < ConnectionCount() ? connections_[size_t(index)] : nullptr;
}

NXPatcherNode* NXPatcherPanel::SelectedNodes(int index) const {
    return index >= 0 && index < SelectedNodeCount() ? selectedNodes_[size_t(index)] : nullptr;
}

NXPatcherConnection* NXPatcherPanel::SelectedConnections(int index) const {
    return index >= 0 && index < SelectedConnectionCount() ? selectedConnections_[size_t(index)] : nullptr;
}

// The panel owns the node until it is removed or deleted. The new node becomes the only selection
// and is sized and drawn by RedrawNode. ShowScene then shows the scene without a full Render.
NXPatcherNode* NXPatcherPanel::AddNode(int x, int y, const QString& caption, int inletCount, int outletCount,
                                       void* data) {
    auto* node = new NXPatcherNode(this, x, y, caption, inletCount, outletCount, data);
    nodes_.push_back(node);
    SelectNodeExclusive(node);
    ShowScene();
    modified_ = true;
    return node;
}

// Both ends must be nodes of this panel, else null is returned and nothing is created. Unlike
// wiring with the mouse, OnCreateConnection is not raised, so no veto applies.
NXPatcherConnection* NXPatcherPanel::AddConnection(NXPatcherNode* source, int sourceOutlet,
                                                   NXPatcherNode* destination, int destinationInlet) {
    if (IndexOfNode(source) < 0 || IndexOfNode(destination) < 0) return nullptr;
    auto* connection = new NXPatcherConnection(source, sourceOutlet, destination, destinationInlet);
    connection->Attach();
    connections_.push_back(connection);
    Render();
    ShowScene();
    modified_ = true;
    return connection;
}

// The selection is emptied first, so deletions do not search it. Nodes go from the front, each
// with its wires. When a handler keeps a wire, DeleteNode fails, and that node and every node
// after it stay.
void NXPatcherPanel::Clear() {
    for (NXPatcherNode* node : selectedNodes_) node->Selected = false;
    for (NXPatcherConnection* connection : selectedConnections_) connection->Selected = false;
    selectedNodes_.clear();
    selectedConnections_.clear();
    while (!nodes_.empty()) {
        if (!DeleteNode(nodes_.front())) break;  // an owner kept a wire: leave the rest
    }
    Render();
    ShowScene();
}

// Searches in list order, so it finds the bottom-most node under the point, while the mouse
// handlers search from the back and find the topmost.
int NXPatcherPanel::NodeAt(int x, int y) const {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i]->BoundsRect.Contains(x, y)) return int(i);
    return -1;
}

// ---------------------------------------------------------------------------
// Deletion

bool NXPatcherPanel::RemoveConnection(NXPatcherConnection* connection, bool allowVeto) {
    bool abort = false;
    Q_EMIT OnDeleteConnection(this, connection, abort);
    modified_ = true;
    if (abort && allowVeto) return false;
    EraseOne(connections_, connection);
    if (EraseOne(selectedConnections_, connection)) connection->Selected = false;
    delete connection;
    return true;
}

// A caption changes the node's width, and with it the outlet positions, so the wires' end points
// are recomputed before any drawing.
void NXPatcherPanel::SetNodeCaption(NXPatcherNode* node, const QString& caption) {
    if (IndexOfNode(node) < 0) return;
    node->Caption = caption;
    UpdateNodeSize(node);
    for (NXPatcherConnection* connection : node->Connections()) connection->UpdatePoints();
    modified_ = true;
    if (!Updating()) Render();
}

// Moves and rewires without drawing; the caller renders when it is ready.
void NXPatcherPanel::MoveNodeTo(NXPatcherNode* node, int x, int y) {
    if (IndexOfNode(node) < 0) return;
    node->MoveBy(x - node->Left(), y - node->Top());
    for (NXPatcherConnection* connection : node->Connections()) connection->UpdatePoints();
    modified_ = true;
}

// Accepts only a reordering of the current nodes and wires: sorted copies must match element by
// element, so a missing, foreign or doubled pointer refuses the whole call. The order of nodes_ is
// both the drawing order and the hit priority, the last being on top. Example: with A, B, C,
// passing C, A, B is accepted and A, A, B is refused.
void NXPatcherPanel::SetOrder(const std::vector<NXPatcherNode*>& nodes,
                              const std::vector<NXPatcherConnection*>& connections) {
    auto sameSet = [](auto a, auto b) {
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b;
    };
    if (!sameSet(nodes, nodes_) || !sameSet(connections, connections_)) return;
    nodes_ = nodes;
    connections_ = connections;
    modified_ = true;
}

// Removal without vetoes, for teardown: wires are deleted whatever the handlers answer, and
// membership is not checked. Interaction pointers are cleared before the node is freed.
void NXPatcherPanel::RemoveNode(NXPatcherNode* node) {
    while (!node->connections_.empty()) RemoveConnection(node->connections_.back(), false);
    Q_EMIT OnDeleteNode(this, node);
    EraseOne(nodes_, node);
    EraseOne(selectedNodes_, node);
    ForgetInteraction(node);
    delete node;
    modified_ = true;
}

// Returns false both for a wire not on this panel and for one a handler keeps.
bool NXPatcherPanel::DeleteConnection(NXPatcherConnection* connection) {
    if (std::find(connections_.begin(), connections_.end(), connection) == connections_.end()) return false;
    return RemoveConnection(connection, true);
}

// A foreign node returns false. When a veto stops the loop, the wires deleted before it stay
// deleted and the node stays with the rest.
bool NXPatcherPanel::DeleteNode(NXPatcherNode* node) {
    if (IndexOfNode(node) < 0) return false;
    // Wires go first, newest first; a wire the owner keeps stops the deletion,
    // since a node cannot go while a wire still points at it.
    while (!node->connections_.empty())
        if (!DeleteConnection(node->connections_.back())) return false;
    Q_EMIT OnDeleteNode(this, node);
    EraseOne(nodes_, node);
    EraseOne(selectedNodes_, node);  // a deleted node must not linger in the selection
    ForgetInteraction(node);
    delete node;
    modified_ = true;
    return true;
}

// Drops every pointer the mouse handlers keep into the node, ending a drag or a wiring gesture in
// progress, so later events never reach the freed node.
void NXPatcherPanel::ForgetInteraction(const NXPatcherNode* node) {
    if (hoverNode_ == node) hoverNode_ = nullptr;
    if (highlightNode_ == node) {
        highlightNode_ = nullptr;
        highlightInlet_ = highlightOutlet_ = -1;
    }
    if (dragAnchor_ == node) {
        dragAnchor_ = nullptr;
        draggingNodes_ = false;
    }
    if (wireAnchor_ == node) {
        wireAnchor_ = nullptr;
        wiring_ = false;
    }
}

// Each item leaves the selection and loses its flag before its deletion, so a vetoed wire or node
// stays but is no longer selected. Wires go first; a node whose wires a handler keeps is not
// deleted. One Render at the end shows the result.
void NXPatcherPanel::DeleteSelection() {
    while (!selectedConnections_.empty()) {
        NXPatcherConnection* connection = selectedConnections_.back();
        selectedConnections_.pop_back();
        connection->Selected = false;
        DeleteConnection(connection);
    }
    while (!selectedNodes_.empty()) {
        NXPatcherNode* node = selectedNodes_.back();
        selectedNodes_.pop_back();
        node->Selected = false;
        DeleteNode(node);
    }
    Render();
    ShowScene();
}

// ---------------------------------------------------------------------------
// Selection

bool NXPatcherPanel::SelectedLook(const NXPatcherNode* node) const { return node->Selected && hasFocus(); }

// The swap empties the node selection in one step before the redraws. Wires only lose their flag;
// callers render to show that.
void NXPatcherPanel::DeselectAll() {
    std::vector<NXPatcherNode*> nodes;
    nodes.swap(selectedNodes_);
    for (NXPatcherNode* node : nodes) {
        node->Selected = false;
        RedrawNode(node);
    }
    for (NXPatcherConnection* connection : selectedConnections_) connection->Selected = false;
    selectedConnections_.clear();
}

// Only the node is redrawn, so wires that were selected keep their selected look until the next
// Render.
void NXPatcherPanel::SelectNodeExclusive(NXPatcherNode* node) {
    DeselectAll();
    node->Selected = true;
    RedrawNode(node);
    selectedNodes_.push_back(node);
}

// The Selected flag mirrors membership in the list, so the early return keeps duplicates out.
void NXPatcherPanel::AddNodeToSelection(NXPatcherNode* node) {
    if (node->Selected) return;
    node->Selected = true;
    RedrawNode(node);
    selectedNodes_.push_back(node);
}

void NXPatcherPanel::RemoveNodeFromSelection(NXPatcherNode* node) {
    if (!node->Selected) return;
    node->Selected = false;
    RedrawNode(node);
    EraseOne(selectedNodes_, node);
}

// Selecting wires redraws nothing; the callers render afterwards.
void NXPatcherPanel::SelectConnectionExclusive(NXPatcherConnection* connection) {
    DeselectAll();
    connection->Selected = true;
    selectedConnections_.push_back(connection);
}

void NXPatcherPanel::AddConnectionToSelection(NXPatcherConnection* connection) {
    if (connection->Selected) return;
    connection->Selected = true;
    selectedConnections_.push_back(connection);
}

void NXPatcherPanel::RemoveConnectionFromSelection(NXPatcherConnection* connection) {
    if (!connection->Selected) return;
    connection->Selected = false;
    EraseOne(selectedConnections_, connection);
}

// Selects every node in drawing order and no wire, since DeselectAll has just cleared the wires.
void NXPatcherPanel::SelectAll() {
    DeselectAll();
    selectedNodes_ = nodes_;
    for (NXPatcherNode* node : nodes_) node->Selected = true;
    Render();
    ShowScene();
}

// ---------------------------------------------------------------------------
// Drawing

void NXPatcherPanel::EnsureBitmaps() {
    // The scene and work images grow to cover the viewport and never shrink, and they are rebuilt
    // whenever the device pixel ratio changes. Example: a scene of 800x600 and a viewport of
    // 900x500 give new images of 900x600. A rebuilt image holds only the background colour, so the
    // scene must be rendered again.
    const QSize client = VisibleSize().expandedTo(QSize(1, 1));
    const qreal dpr = devicePixelRatioF();
    const QSize sceneSize = scene_.isNull() ? QSize() : scene_.deviceIndependentSize().toSize();
    if (scene_.isNull() || sceneSize.width() < client.width() || sceneSize.height() < client.height() ||
        scene_.devicePixelRatio() != dpr) {
        const QSize size = client.expandedTo(sceneSize.isValid() ? sceneSize : QSize(1, 1));
        const QColor window = palette().color(QPalette::Base);
        scene_ = NXMakeCanvasImage(size, dpr, window);
        work_ = NXMakeCanvasImage(size, dpr, window);
    }
    const QSize frontSize = front_.isNull() ? QSize() : front_.deviceIndependentSize().toSize();
    // The front image always matches the viewport exactly.
    if (front_.isNull() || frontSize != client || front_.devicePixelRatio() != dpr)
        front_ = NXMakeCanvasImage(client, dpr, palette().color(QPalette::Base));
}

// Left and top stay; width comes from the caption's advance and the socket counts, height from the
// font's line height. The method is const but resizes the node.
void NXPatcherPanel::UpdateNodeSize(NXPatcherNode* node) const {
    const QFontMetrics metrics = fontMetrics();
    const int width = PatcherNodeWidth(metrics.horizontalAdvance(node->Caption), node->InletCount, node->OutletCount);
    const int height = PatcherNodeHeight(metrics.height());
    node->BoundsRect.Right = node->BoundsRect.Left + width;
    node->BoundsRect.Bottom = node->BoundsRect.Top + height;
}

// Sizing first means every draw uses the current font and caption. The body lies 4 pixels in from
// the top and bottom edges, which leaves strips for the inlet sockets and outlet tabs. Example: T
// 10 and B 40 put the body between rows 14 and 36. With inlets, the left border starts at T and
// reaches into the socket strip.
void NXPatcherPanel::DrawNode(QPainter& p, NXPatcherNode* node, bool selectedLook) const {
    UpdateNodeSize(node);
    const NXSysColors c = NXSysColors::From(this);
    const QColor fill = selectedLook ? c.ActiveCaption : c.BtnFace;
    const int L = node->Left(), T = node->Top(), R = node->Right(), B = node->Bottom();
    const int bodyTop = T + 4, bodyBottom = B - 4;
    const int borderTop = node->InletCount > 0 ? T : bodyTop;

    // Body: a two-pixel raised border around the fill colour.
    NXFill(p, L + 2, bodyTop + 2, R - 2, bodyBottom - 2, fill);
    NXHLine(p, L, R - 1, bodyTop, c.BtnFace);
    NXVLine(p, L, borderTop, bodyBottom - 1, c.BtnFace);
    NXHLine(p, L, R, bodyBottom - 1, c.DkShadow);
    NXVLine(p, R - 1, bodyTop, bodyBottom, c.DkShadow);
    NXHLine(p, L + 1, R - 2, bodyTop + 1, c.BtnHighlight);
    NXVLine(p, L + 1, borderTop, bodyBottom - 2, c.BtnHighlight);
    NXHLine(p, L + 1, R - 1, bodyBottom - 2, c.BtnShadow);
    NXVLine(p, R - 2, bodyTop + 1, bodyBottom - 1, c.BtnShadow);

    // The caption sits 5 pixels in from the left and 7 down from the top, in the caption-text
    // colour only when the node has the selected look.
    p.setPen(selectedLook ? c.CaptionText : c.BtnText);
    const QFontMetrics metrics = fontMetrics();
    p.setFont(font());
    p.drawText(QRect(L + 5, T + 7, metrics.horizontalAdvance(node->Caption) + 1, metrics.height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, node->Caption);

    // Inlets: sockets pressed into the top strip. The hollow's inside (the
    // highlight spot) is button face; its edges lie outside the spot, shaded on
    // the top and left and lit on the right, the body's lit top edge below it.
    for (int i = 0; i < node->InletCount; ++i) {
        // Socket i starts PatcherSocketPitch * i pixels from the node's left edge; the hollow from
        // x + 6 to x + 19 is the spot that DrawSocketSpot repaints.
        const int x = L + PatcherSocketPitch * i;
        NXFill(p, x + 2, T + 1, x + 24, T + 5, fill);
        NXHLine(p, x + 2, x + 4, T + 1, c.BtnHighlight);
        NXHLine(p, x + 20, x + 24, T + 1, c.BtnHighlight);
        NXFill(p, x + 6, T + 1, x + 19, T + 5, c.BtnFace);
        NXHLine(p, x + 4, x + 19, T, c.BtnShadow);
        NXVLine(p, x + 4, T, T + 5, c.BtnShadow);
        NXVLine(p, x + 5, T + 1, T + 5, c.DkShadow);
        NXVLine(p, x + 19, T, T + 5, c.BtnHighlight);
    }
    // Outlets: raised tabs reaching from the body down to the bottom edge.
    for (int i = 0; i < node->OutletCount; ++i) {
        // Outlets use the same pitch, and their inner fill has the body colour, which an unlit
        // outlet spot is restored to.
        const int x = L + PatcherSocketPitch * i;
        NXFill(p, x + 6, B - 6, x + 19, B - 1, fill);
        NXVLine(p, x + 4, B - 6, B - 1, c.BtnFace);
        NXVLine(p, x + 5, B - 6, B - 1, c.BtnHighlight);
        NXVLine(p, x + 19, B - 6, B - 1, c.BtnShadow);
        NXVLine(p, x + 20, B - 6, B, c.DkShadow);
        NXHLine(p, x + 4, x + 20, B - 1, c.DkShadow);
    }
}

// A straight line in the text colour, 2 pixels wide when it has the selected look. Antialiasing is
// off so the wire stays on whole pixels.
void NXPatcherPanel::DrawConnection(QPainter& p, const NXPatcherConnection* connection, bool selectedLook) const {
    const NXPatcherPoint s = connection->StartPoint(), e = connection->EndPoint();
    QPen pen(palette().color(QPalette::Text));
    pen.setWidth(selectedLook ? 2 : 1);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Both end points are drawn, so a thin wire reaches the row just above its
    // destination's top edge.
    p.drawLine(s.X, s.Y, e.X, e.Y);
}

// Nothing happens while updates are held. Only the scene image is drawn, so callers follow with
// ShowScene. Nodes are drawn in list order, later ones on top, then every wire over them. With
// withoutSelection, selected nodes and every wire touching one are left out, which gives a drag
// its fixed background.
void NXPatcherPanel::Render(bool withoutSelection) {
    if (updating_ > 0) return;
    EnsureBitmaps();
    const bool focused = hasFocus();
    QPainter p(&scene_);
    p.fillRect(QRect(QPoint(0, 0), VisibleSize()), palette().color(QPalette::Base));
    for (NXPatcherNode* node : nodes_) {
        if (withoutSelection && node->Selected) continue;
        DrawNode(p, node, node->Selected && focused);
    }
    for (NXPatcherConnection* connection : connections_) {
        if (withoutSelection && (connection->Source()->Selected || connection->Destination()->Selected)) continue;
        DrawConnection(p, connection, connection->Selected && focused);
    }
}

// Source mode replaces the front image's pixels instead of blending. The viewport repaint then
// puts the front image on screen through Paint.
void NXPatcherPanel::ShowImage(const QImage& image) {
    EnsureBitmaps();
    QPainter p(&front_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image);
    p.end();
    viewport()->update();
}

// A call with no hold active is ignored. Only the outermost end renders: with two nested holds,
// the first call goes from 2 to 1 and returns, and the second reaches 0 and draws.
void NXPatcherPanel::EndUpdate() {
    if (updating_ == 0 || --updating_ > 0) return;
    Render();
    ShowScene();
}

void NXPatcherPanel::ShowScene() {
    if (updating_ > 0) return;
    EnsureBitmaps();
    ShowImage(scene_);
}

// Paints just this node over what both images hold, without its wires or the nodes stacked above
// it. A full Render restores the stacking.
void NXPatcherPanel::RedrawNode(NXPatcherNode* node) {
    if (updating_ > 0) {
        UpdateNodeSize(node);  // wires attached next take their end points from it
        return;
    }
    EnsureBitmaps();
    const bool look = SelectedLook(node);
    {
        QPainter scene(&scene_);
        DrawNode(scene, node, look);
    }
    {
        QPainter window(&front_);
        DrawNode(window, node, look);
    }
    viewport()->update();
}

// The first paint finds no scene yet. Render creates the images and draws them, and the copy into
// the front image makes them visible. The whole front image is drawn whatever the dirty area.
void NXPatcherPanel::Paint(QPainter& canvas, const QRect&) {
    if (scene_.isNull()) {
        Render();
        QPainter p(&front_);
        p.drawImage(0, 0, scene_);
    }
    canvas.drawImage(0, 0, front_);
}

// ---------------------------------------------------------------------------
// Socket highlight and rubber band

QImage& NXPatcherPanel::HighlightTarget() { return wiring_ ? scene_ : front_; }

// While wiring, each move rebuilds the work image from the scene, so the highlight is drawn into
// the scene to survive. Otherwise it goes into the front image only and lasts until the next
// ShowScene.
void NXPatcherPanel::DrawSocketSpot(NXPatcherNode* node, bool inlet, int index, bool highlighted) {
    EnsureBitmaps();
    const NXSysColors c = NXSysColors::From(this);
    const int x = node->Left() + PatcherSocketPitch * index;
    const int top = inlet ? node->Top() + 1 : node->Bottom() - 5;
    QRect spot = NXRectLTRB(x + 6, top, x + 19, top + 4);
    QPainter p(&HighlightTarget());
    if (highlighted) {
        p.fillRect(spot, c.DkShadow);
        NXFrame3D(p, spot, c.BtnShadow, c.BtnHighlight);
    } else {
        // An unlit spot gets the colours DrawNode gave it: button face for an inlet hollow, the
        // body fill for an outlet tab.
        p.fillRect(spot, inlet ? c.BtnFace : (SelectedLook(node) ? c.ActiveCaption : c.BtnFace));
    }
    p.end();
    viewport()->update();
}

// Only one socket is lit at a time; exactly one of the inlet and outlet indices is -1.
void NXPatcherPanel::SetHighlight(NXPatcherNode* node, bool inlet, int index) {
    ClearHighlight();
    highlightNode_ = node;
    highlightInlet_ = inlet ? index : -1;
    highlightOutlet_ = inlet ? -1 : index;
    DrawSocketSpot(node, inlet, index, true);
}

// The old spot is repainted unlit before the state is reset, so no lit spot outlives the state
// that tracks it.
void NXPatcherPanel::ClearHighlight() {
    if (highlightNode_) {
        if (highlightInlet_ >= 0) DrawSocketSpot(highlightNode_, true, highlightInlet_, false);
        if (highlightOutlet_ >= 0) DrawSocketSpot(highlightNode_, false, highlightOutlet_, false);
    }
    highlightNode_ = nullptr;
    highlightInlet_ = highlightOutlet_ = -1;
}

// Called in pairs, because a second XOR of the same outline erases the first. Corners are sorted,
// so a band dragged up and left works too.
void NXPatcherPanel::DrawRubberBand() {
    EnsureBitmaps();
    const int left = std::min(bandStart_.X, bandEnd_.X), right = std::max(bandStart_.X, bandEnd_.X);
    const int top = std::min(bandStart_.Y, bandEnd_.Y), bottom = std::max(bandStart_.Y, bandEnd_.Y);
    QPainter p(&front_);
    // XOR with mid grey: drawing the same outline again restores the pixels.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    NXOutline(p, left, top, right, bottom, QColor(128, 128, 128));
    p.end();
    viewport()->update();
}

// ---------------------------------------------------------------------------
// Mouse and keys

void NXPatcherPanel::mousePressEvent(QMouseEvent* event) {
    // Positions are in viewport coordinates, the space the nodes' bounds use.
    const QPoint pos = event->position().toPoint();
    MousePress(event->button(), event->modifiers(), pos.x(), pos.y());
}

// A double click arrives in place of a second press, so it is handled as a press before OnDblClick
// is raised.
void NXPatcherPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    MousePress(event->button(), event->modifiers(), pos.x(), pos.y());
    if (event->button() == Qt::LeftButton) Q_EMIT OnDblClick(this);
}

void NXPatcherPanel::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    MouseMove(event->modifiers(), pos.x(), pos.y());
}

void NXPatcherPanel::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    MouseRelease(event->button(), event->modifiers(), pos.x(), pos.y());
}

// lastPos_ is the base for drag deltas, and moved_ tells a click from a drag. Whether the panel
// had focus before the press is recorded before the focus is taken.
void NXPatcherPanel::MousePress(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y) {
    lastPos_ = {x, y};
    moved_ = false;
    rubberBand_ = false;
    const bool hadFocus = hasFocus();
    if (!hadFocus) setFocus(Qt::MouseFocusReason);

    if (button == Qt::LeftButton) {
        NXPatcherNode* node = nullptr;
        NXPatcherNodeHit hit;
        // Searching from the back finds the topmost node, the one drawn last.
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
            hit = (*it)->HitTest(x, y);
            if (hit.Part != npNone) {
                node = *it;
                break;
            }
        }
        if (node) {
            // The node moves to the end of the list, so it draws on top and wins later hit tests.
            // The new order does not set modified_.
            EraseOne(nodes_, node);  // bring to front
            nodes_.push_back(node);
            // Shift toggles the node but never removes the last selected one: with only A
            // selected, shift-clicking A leaves it selected. A Shift press starts no drag.
            if (modifiers & Qt::ShiftModifier) {
                if (node->Selected && selectedNodes_.size() >= 2)
                    RemoveNodeFromSelection(node);
                else
                    AddNodeToSelection(node);
            } else if (hit.Part == npBody) {
                // An already selected node keeps the whole selection, so a group drags together.
                // The scene is rendered without the selection, so each move only composes the
                // moving part over it.
                if (!node->Selected) SelectNodeExclusive(node);
                dragAnchor_ = node;
                Render(true);
                draggingNodes_ = true;
            } else {
                // A socket press starts a wire from that socket with nothing selected. DeselectAll
                // redraws the nodes itself but not the wires, so a full Render follows only when
                // wires were selected.
                const bool hadSelectedWires = !selectedConnections_.empty();
                DeselectAll();
                wiring_ = true;
                wireAnchor_ = node;
                wireAnchorIndex_ = hit.Index;
                wireFromOutlet_ = hit.Part == npOutlet;
                wireAnchorPoint_ = wireFromOutlet_ ? PatcherOutletPoint(node->BoundsRect, hit.Index)
                                                   : PatcherInletPoint(node->BoundsRect, hit.Index);
                if (hadSelectedWires) {
                    Render();
                    ShowScene();
                }
            }
        } else {
            // The first wire in list order under the point takes the click.
            NXPatcherConnection* wire = nullptr;
            for (NXPatcherConnection* connection : connections_) {
                if (connection->HitTest(x, y)) {
                    wire = connection;
                    break;
                }
            }
            if (wire) {
                if (!(modifiers & Qt::ShiftModifier))
                    SelectConnectionExclusive(wire);
                else if (wire->Selected)
                    RemoveConnectionFromSelection(wire);
                else
                    AddConnectionToSelection(wire);
                Render();
                ShowScene();
            } else {
                // A press on empty space starts a rubber band at the pointer.
                rubberBand_ = true;
                bandStart_ = bandEnd_ = {x, y};
                // A press that only gives the panel focus keeps the selection.
                if (hadFocus) {
                    DeselectAll();
                    Render();
                    ShowScene();
                }
            }
        }
    }
    // Raised for every button after the panel's own handling.
    Q_EMIT OnMouseDown(this, button, modifiers, x, y);
}

// Any move marks the press as a drag for MouseRelease.
void NXPatcherPanel::MouseMove(Qt::KeyboardModifiers modifiers, int x, int y) {
    moved_ = true;
    if (draggingNodes_) {
        EnsureBitmaps();
        // The delta since the last move is applied to every selected node. The work image starts
        // as a copy of the scene, which lacks the selection, and the moving nodes and their wires
        // are drawn over it. A wire between two selected nodes is drawn twice. The scene itself
        // stays untouched until the release renders it.
        const int dx = x - lastPos_.X, dy = y - lastPos_.Y;
        QPainter p(&work_);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, scene_);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (NXPatcherNode* node : selectedNodes_) {
            node->MoveBy(dx, dy);
            DrawNode(p, node, true);
        }
        for (NXPatcherNode* node : selectedNodes_) {
            for (NXPatcherConnection* connection : node->connections_) {
                connection->UpdatePoints();
                DrawConnection(p, connection, connection->Selected);
            }
        }
        p.end();
        ShowImage(work_);
        lastPos_ = {x, y};
        // Only a move with a selection counts as a change.
        if (!selectedNodes_.empty()) modified_ = true;
    } else if (rubberBand_) {
        // The old band is erased before the selection changes, because RedrawNode paints into the
        // front image and the XOR outline must not be mixed with it. The new band is drawn after
        // that.
        DrawRubberBand();
        bandEnd_ = {x, y};
        const int left = std::min(bandStart_.X, bandEnd_.X), right = std::max(bandStart_.X, bandEnd_.X);
        const int top = std::min(bandStart_.Y, bandEnd_.Y), bottom = std::max(bandStart_.Y, bandEnd_.Y);
        for (NXPatcherNode* node : nodes_) {
            const NXPatcherRect& b = node->BoundsRect;
            // Overlap is strict, so touching edges do not count. Example: a band from x 0 to 10
            // against a node whose left edge is 10 gives 10 < 10, which is false.
            const bool overlaps = std::max(b.Left, left) < std::min(b.Right, right) &&
                                  std::max(b.Top, top) < std::min(b.Bottom, bottom);
            // After each move the selection is exactly the nodes the band overlaps, so a node
            // selected before the band and outside it drops out.
            if (overlaps)
                AddNodeToSelection(node);
            else
                RemoveNodeFromSelection(node);
        }
        DrawRubberBand();
    } else {
        // Without a drag or a band, the move drives the socket highlight, both while hovering and
        // while wiring.
        NXPatcherNode* node = nullptr;
        NXPatcherNodeHit hit;
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
            hit = (*it)->HitTest(x, y);
            if (hit.Part != npNone) {
                node = *it;
                break;
            }
        }
        // Leaving every socket clears both the highlight and the hovered node.
        if (!node || (hit.Part != npInlet && hit.Part != npOutlet)) {
            ClearHighlight();
            hoverNode_ = nullptr;
        } else {
            const bool inlet = hit.Part == npInlet;
            // While wiring only the opposite kind of socket on another node can
            // take the wire's end.
            const bool eligible = !wiring_ || (wireFromOutlet_ == inlet && node != wireAnchor_);
            // An unchanged highlight is not repainted on every move.
            const bool already = highlightNode_ == node && (inlet ? highlightInlet_ : highlightOutlet_) == hit.Index;
            if (!eligible)
                ClearHighlight();  // a stale highlight elsewhere must not take the wire
            else if (!already)
                SetHighlight(node, inlet, hit.Index);
            // The hovered node is kept even when it is not eligible; MouseRelease also requires
            // the highlight to be on it.
            hoverNode_ = node;
        }
        // The preview is the scene plus one line from the anchor socket to the pointer, so a
        // highlight drawn into the scene shows through it.
        if (wiring_) {
            EnsureBitmaps();
            QPainter p(&work_);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, scene_);
            p.setPen(palette().color(QPalette::Text));
            p.drawLine(wireAnchorPoint_.X, wireAnchorPoint_.Y, x, y);
            p.end();
            ShowImage(work_);
        }
    }
    Q_EMIT OnMouseMove(this, modifiers, x, y);
}

void NXPatcherPanel::MouseRelease(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y) {
    // A press on an already selected node without a move narrows the selection to that node.
    // Render rebuilds the scene with the nodes at their new places; the front image already shows
    // them there.
    if (draggingNodes_) {
        if (!moved_ && dragAnchor_) SelectNodeExclusive(dragAnchor_);
        draggingNodes_ = false;
        dragAnchor_ = nullptr;
        Render();
    } else if (wiring_) {
        wiring_ = false;
        NXPatcherNode* other = hoverNode_;
        // A wire fits only if the pointer ends on a node other than the anchor, on a lit socket of
        // the opposite kind, whose index lies within that node's count.
        const bool fits = other && wireAnchor_ && other != wireAnchor_ && highlightNode_ == other &&
                          (wireFromOutlet_ ? highlightInlet_ >= 0 && highlightInlet_ < other->InletCount
                                           : highlightOutlet_ >= 0 && highlightOutlet_ < other->OutletCount);
        if (fits) {
            // The wire always runs from outlet to inlet, whichever end the drag began at. Example:
            // dragging from B's inlet 1 to A's outlet 0 makes the wire A 0 to B 1.
            auto* connection =
                wireFromOutlet_
                    ? new NXPatcherConnection(wireAnchor_, wireAnchorIndex_, other, highlightInlet_)
                    : new NXPatcherConnection(other, highlightOutlet_, wireAnchor_, wireAnchorIndex_);
            bool abort = false;
            Q_EMIT OnCreateConnection(this, connection, abort);
            // A vetoed wire was never attached, so deleting it leaves the node lists alone.
            if (abort) {
                delete connection;
            } else {
                connection->Attach();
                connections_.push_back(connection);
                Render();
                modified_ = true;
            }
        }
        wireAnchor_ = nullptr;
        // Showing the scene replaces the preview line, with the new wire in it when one was added.
        ShowScene();
    } else if (rubberBand_) {
        // The last outline is erased; the selection stays as the band left it.
        DrawRubberBand();
        rubberBand_ = false;
    }
    // OnClick follows any left release inside the viewport, after a drag as well.
    if (button == Qt::LeftButton && viewport()->rect().contains(x, y)) Q_EMIT OnClick(this);
    Q_EMIT OnMouseUp(this, button, modifiers, x, y);
    // A release may have moved or added nodes, so the extent and the bars are recomputed.
    UpdateExtent();
}

// Delete and Ctrl+A are handled here; every other key goes to the scroll area.
void NXPatcherPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        DeleteSelection();
        return;
    }
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        SelectAll();
        return;
    }
    NXScrollingCanvas::keyPressEvent(event);
}

// The selected look depends on focus, so both focus changes redraw everything.
void NXPatcherPanel::focusInEvent(QFocusEvent* event) {
    NXScrollingCanvas::focusInEvent(event);
    Render();
    ShowScene();
}

void NXPatcherPanel::focusOutEvent(QFocusEvent* event) {
    NXScrollingCanvas::focusOutEvent(event);
    Render();
    ShowScene();
}

void NXPatcherPanel::resizeEvent(QResizeEvent* event) {
    // The images are fitted to the new size first, since the base class's AdjustOrigin may scroll
    // and render into them.
    EnsureBitmaps();
    NXScrollingCanvas::resizeEvent(event);
}

void NXPatcherPanel::changeEvent(QEvent* event) {
    NXScrollingCanvas::changeEvent(event);
    // New colours, or a new font and with it new node sizes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        // DrawNode sizes each node again, so a new font also brings new node bounds.
        Render();
        ShowScene();
    }
}

// ---------------------------------------------------------------------------
// Extent

void NXPatcherPanel::ScrollBy(int dx, int dy) {
    // Scrolling moves the content: every node shifts by the delta, its wires follow, and the
    // extent shifts by the same amount, so the bars keep up through SetExtent. Example: dragging
    // the bar 50 to the right calls ScrollBy(-50, 0), and every node moves 50 pixels left. With no
    // nodes there is nothing to move, and only the redraw happens.
    if (!nodes_.empty()) {
        for (NXPatcherNode* node : nodes_) node->MoveBy(dx, dy);
        for (NXPatcherConnection* connection : connections_) connection->UpdatePoints();
        SetExtent(ExtentLeft() + dx, ExtentTop() + dy, ExtentRight() + dx, ExtentBottom() + dy);
    }
    Render();
    ShowScene();
}

// The extent is the union of all node bounds with a 3-pixel margin, which SetExtent then widens to
// cover the view. Example: in a view 400 wide, nodes spanning x 20 to 300 give 17 to 303, widened
// to 0 to 400, so the bar is disabled. Nodes spanning -100 to 600 give -103 to 603.
void NXPatcherPanel::UpdateExtent() {
    if (nodes_.empty()) {
        SetExtent(0, 0, 0, 0);
    } else {
        // Starting from the first node instead of zero keeps the origin out of the union, so
        // content away from it scrolls no further than needed.
        NXPatcherRect u = nodes_.front()->BoundsRect;
        for (const NXPatcherNode* node : nodes_) {
            u.Left = std::min(u.Left, node->Left());
            u.Top = std::min(u.Top, node->Top());
            u.Right = std::max(u.Right, node->Right());
            u.Bottom = std::max(u.Bottom, node->Bottom());
        }
        SetExtent(u.Left - 3, u.Top - 3, u.Right + 3, u.Bottom + 3);
    }
    Render();
    ShowScene();
}
