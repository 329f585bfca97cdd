/*
 * Draws a headless CSelectionTree in a QTreeWidget and passes clicks and Space presses on a state
 * image to the tree's Click. Items are made lazily: Rebuild makes the root and its first level,
 * expanding an item lists its node through the attached callback and then makes its children's
 * items, and ItemFor makes items along a node's parent chain. m_items maps nodes to items, and
 * each item keeps its node's address under Qt::UserRole, so lookups go both ways. Items read their
 * node when painted, so a state change only repaints the viewport, and decorations are cached per
 * state and icon.
 */
#include "selection/SelectionTreeView.h"

#include "platform/MessagePump.h"

#include <QKeyEvent>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace selection {

namespace {

constexpr int kImage = 16;           // a state image is 16 x 16
constexpr int kGap = 4;              // between the state image and the icon
// 36 pixels: the state image at x 0, a 4-pixel gap, then the icon at x 20; the constructor sizes
// icons to this so the whole picture fits a row.
constexpr int kDecoration = kImage + kGap + kImage;
constexpr qsizetype kItemsBetweenPumps = 4096;

const QColor kBlue(0, 90, 200), kGreen(0, 140, 60), kRed(200, 20, 20), kGrey(150, 150, 150);

void DrawBox(QPainter& p, const QColor& fill) {
    p.setPen(QPen(QColor(110, 110, 110), 1));
    p.setBrush(fill);
    p.drawRect(QRectF(1.5, 1.5, 12, 12));
}

void Check(QPainter& p, const QColor& colour) {
    QPainterPath tick;
    tick.moveTo(4, 8);
    tick.lineTo(7, 11);
    tick.lineTo(12.5, 4);
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void Cross(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 4.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 4.5), QPointF(4.5, 10.5));
}

}  // namespace

// Draws a new pixmap on each call, which DecorationFor caches. The three excluded states share one
// red cross, and kNoImage, kNotSelectable or any other value leave the pixmap transparent, so the
// row keeps the space but shows no box.
QPixmap CSelectionTreeView::StateImage(int state) {
    QPixmap image(kImage, kImage);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (state) {
        case kNotSelected: DrawBox(p, Qt::white); break;
        case kSomethingBelow:
            DrawBox(p, Qt::white);
            p.fillRect(QRectF(5, 5, 6, 6), kGrey);
            break;
        case kFileSelected: DrawBox(p, Qt::white); Check(p, kBlue); break;
        case kFolderOnly: DrawBox(p, Qt::white); Check(p, kGreen); break;
        case kFolderTree: DrawBox(p, kBlue); Check(p, Qt::white); break;
        case kIncluded: DrawBox(p, QColor(235, 240, 250)); Check(p, QColor(120, 150, 200)); break;
        case kExcludedFolder:
        case kFileExcludedInFolder:
        case kFileExcludedInTree: DrawBox(p, Qt::white); Cross(p, kRed); break;
        case kInsideExcluded: DrawBox(p, QColor(245, 235, 235)); Cross(p, QColor(210, 150, 150)); break;
        case kFileIncluded: DrawBox(p, QColor(235, 245, 238)); Check(p, QColor(110, 170, 130)); break;
        default: break;  // no image, or a node that cannot be selected
    }
    return image;
}

// Uniform row heights spare Qt measuring each row of a folder with very many items.
CSelectionTreeView::CSelectionTreeView(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setIconSize(QSize(kDecoration, kImage));
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::itemExpanded, this, &CSelectionTreeView::Expanded);
}

// The tree's callback is replaced by one that captures this view, so each later state change in
// the tree reaches Redraw here.
void CSelectionTreeView::Attach(CSelectionTree* tree, std::function<void(SelectionNode&)> list,
                                std::function<QIcon(const SelectionNode&)> icon) {
    m_tree = tree;
    m_list = std::move(list);
    m_icon = std::move(icon);
    m_tree->m_onStateChanged = [this](const SelectionNode& node) { Redraw(node); };
}

// clear() deletes every item, so m_items is emptied with it and never hands out a deleted item.
void CSelectionTreeView::Rebuild() {
    clear();
    m_items.clear();
    if (!m_tree || !m_tree->Root()) return;
    SelectionNode& node = *m_tree->Root();
    QTreeWidgetItem* root = MakeItem(node);
    addTopLevelItem(root);
    AddChildren(node, root);
    root->setExpanded(true);
}

// A known item comes back at once. Otherwise the parent's item is found or made by the same call,
// all of the parent's children get items, and the lookup runs again: for Root > a > b with items
// for the root and a only, ItemFor(b) makes items for a's children, b among them. Nothing is
// listed here, and a chain that reaches no item gives null.
QTreeWidgetItem* CSelectionTreeView::ItemFor(const SelectionNode* node) {
    if (!node) return nullptr;
    if (QTreeWidgetItem* item = m_items.value(node)) return item;
    QTreeWidgetItem* parentItem = node->parent ? ItemFor(node->parent) : nullptr;
    if (!parentItem) return nullptr;
    AddChildren(*node->parent, parentItem);
    return m_items.value(node);
}

SelectionNode* CSelectionTreeView::NodeFor(const QTreeWidgetItem* item) const {
    return item ? static_cast<SelectionNode*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

// Mouse, Space and callers all come here; the tree reports each changed node back through
// m_onStateChanged.
void CSelectionTreeView::ClickStateImage(SelectionNode& node) {
    m_tree->Click(node);
}

namespace {

// An item that shows its node's mark and weight as they are when painted.
class NodeItem : public QTreeWidgetItem {
public:
    NodeItem(const CSelectionTreeView& view, const SelectionNode& node) : m_view(view), m_node(node) {}
    // Decoration and bold font are worked out from the node on each request; the text and the node
    // address come from the data MakeItem set.
    QVariant data(int column, int role) const override {
        if (column == 0 && role == Qt::DecorationRole) return m_view.DecorationFor(m_node);
        if (column == 0 && role == Qt::FontRole && m_node.Bold()) {
            QFont bold = m_view.font();
            bold.setBold(true);
            return bold;
        }
        return QTreeWidgetItem::data(column, role);
    }

private:
    const CSelectionTreeView& m_view;
    const SelectionNode& m_node;
};

}  // namespace

QTreeWidgetItem* CSelectionTreeView::MakeItem(SelectionNode& node) {
    auto* item = new NodeItem(*this, node);
    item->setText(0, QString::fromStdString(node.Text()));
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(&node)));
    m_items.insert(&node, item);
    ShowExpandButton(node, item);
    return item;
}

// Children get items when their folder opens: a backup may hold millions.
void CSelectionTreeView::AddChildren(SelectionNode& node, QTreeWidgetItem* item) {
    // Equal counts mean every child already has an item. Otherwise children that have items are
    // skipped and the rest are appended in one batch after the existing ones.
    if (item->childCount() != static_cast<int>(node.children.size())) {
        QList<QTreeWidgetItem*> added;
        for (auto& child : node.children) {
            if (m_items.contains(child.get())) continue;
            added << MakeItem(*child);
            // The window repaints while a huge folder's rows are made; the
            // pump lets no input in that could change the tree meanwhile.
            if (added.size() % kItemsBetweenPumps == 0) platform::PumpMessages();
        }
        item->addChildren(added);
    }
    ShowExpandButton(node, item);
}

// Files never keep the button; a listed folder keeps it only while it has children, an unlisted
// folder always.
void CSelectionTreeView::ShowExpandButton(const SelectionNode& node, QTreeWidgetItem* item) {
    // A folder not listed yet may have children: it keeps its expand button.
    const bool mayHaveChildren = node.IsFolder() && (!node.listed || !node.children.empty());
    item->setChildIndicatorPolicy(mayHaveChildren ? QTreeWidgetItem::ShowIndicator
                                                  : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void CSelectionTreeView::Redraw(const SelectionNode& node) {
    // Items read their node as they are painted: a mark carried to fifty
    // thousand nodes repaints the rows in sight, once.
    if (m_items.contains(&node)) viewport()->update();
}

// A null icon has a cache key of its own, so nodes without icons share one entry per state; the
// cache is mutable because this method is const.
QIcon CSelectionTreeView::DecorationFor(const SelectionNode& node) const {
    const QIcon icon = m_icon ? m_icon(node) : QIcon();
    // Few distinct pictures serve many nodes.
    const auto key = qMakePair(node.state, icon.cacheKey());
    auto cached = m_decorations.constFind(key);
    if (cached != m_decorations.constEnd()) return *cached;
    QPixmap decoration(kDecoration, kImage);
    decoration.fill(Qt::transparent);
    QPainter p(&decoration);
    p.drawPixmap(0, 0, StateImage(node.state));
    if (!icon.isNull()) p.drawPixmap(kImage + kGap, 0, icon.pixmap(kImage, kImage));
    p.end();
    return *m_decorations.insert(key, QIcon(decoration));
}

// Listing comes first so the node's children exist before their items are made; with no callback
// only children already in the tree get items.
void CSelectionTreeView::Expanded(QTreeWidgetItem* item) {
    SelectionNode* node = NodeFor(item);
    if (!node) return;
    if (m_list) m_list(*node);
    AddChildren(*node, item);
}

// x is measured from the left of the item's cell, and its first 20 pixels (the 16-pixel image plus
// 4) count as the state image; such a press makes the item current without reaching QTreeWidget,
// so Qt neither selects nor expands on it.
void CSelectionTreeView::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    SelectionNode* node = item ? NodeFor(item) : nullptr;
    if (node && event->button() == Qt::LeftButton) {
        const QRect cell = visualItemRect(item);
        const int x = event->position().toPoint().x() - cell.left();
        // The state image leads the item's decoration.
        if (x >= 0 && x < kImage + 4) {
            setCurrentItem(item);
            ClickStateImage(*node);
            return;
        }
    }
    QTreeWidget::mousePressEvent(event);
}

void CSelectionTreeView::keyPressEvent(QKeyEvent* event) {
    // Space ticks the current node, as a click on its state image does.
    SelectionNode* node = currentItem() ? NodeFor(currentItem()) : nullptr;
    // Space with Shift, Ctrl or any other modifier goes to QTreeWidget.
    if (node && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        ClickStateImage(*node);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

}  // namespace selection
