#include "dbgrid.h"
#include "controls.h"
#include "guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <limits>

namespace {

Qt::Alignment alignmentFromName(const QString &name)
{
    if (name == QLatin1String("taCenter"))
        return Qt::AlignHCenter;
    if (name == QLatin1String("taRightJustify"))
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

QString alignmentName(Qt::Alignment a)
{
    if (a & Qt::AlignHCenter)
        return QStringLiteral("taCenter");
    if (a & Qt::AlignRight)
        return QStringLiteral("taRightJustify");
    return QStringLiteral("taLeftJustify");
}

} // namespace

QString TColumn::title() const
{
    if (!caption.isEmpty())
        return caption;
    return field ? field->displayName() : fieldName;
}

// ---- model ----

TDBGridModel::TDBGridModel(TDBGrid *grid) : QAbstractTableModel(grid), m_grid(grid) {}

int TDBGridModel::rowCount(const QModelIndex &parent) const
{
    const TDataSet *ds = m_grid->dataSet();
    return parent.isValid() || !m_grid->active() ? 0 : ds->recordCount();
}

int TDBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_grid->m_columns.size());
}

QVariant TDBGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_grid->active())
        return QVariant();
    const TColumn &col = m_grid->m_columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (!col.field)
            return QVariant();
        return TField::textOf(m_grid->dataSet()->rowValue(index.row(), col.field->fieldNo()));
    case Qt::TextAlignmentRole: {
        Qt::Alignment a = col.alignment;
        if (!a && col.field)
            a = col.field->alignment();
        if (!a)
            a = Qt::AlignLeft;
        return QVariant::fromValue(a | Qt::AlignVCenter);
    }
    default:
        return QVariant();
    }
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_grid->m_columns.size())
        return QVariant();
    const TColumn &col = m_grid->m_columns[section];
    if (role == Qt::DisplayRole)
        return col.title();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(col.titleAlignment | Qt::AlignVCenter);
    if (role == Qt::FontRole && !m_grid->m_titleFontSetting.isEmpty())
        return TForm::fontFromSetting(m_grid->m_titleFontSetting);
    return QVariant();
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.isValid() && m_grid->m_columns[index.column()].field && !m_grid->m_readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TDBGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    bool ok = false;
    Guard::guarded([&] { ok = m_grid->writeField(index.column(), value.toString()); });
    return ok;
}

// ---- fixed cells ----

TFixedHeader::TFixedHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent) {}

QColor TFixedHeader::lineColor() const
{
    // The colour the view draws its own grid lines in.
    QStyleOptionViewItem option;
    option.initFrom(this);
    return QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
}

void TFixedHeader::paintCell(QPainter *painter, const QRect &rect) const
{
    painter->fillRect(rect, fixedColor());
    painter->setPen(lineColor());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
}

void TFixedHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    paintCell(painter, rect);
    if (orientation() != Qt::Horizontal || logicalIndex < 0)
        return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect.adjusted(2, 0, -3, -1);
    painter->save();
    painter->setClipRect(rect);
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
    painter->restore();
}

// ---- indicator ----

TIndicatorHeader::TIndicatorHeader(TDBGrid *grid) : TFixedHeader(Qt::Vertical, grid), m_grid(grid)
{
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(true);
    setHighlightSections(false);
}

QSize TIndicatorHeader::sizeHint() const
{
    return QSize(12, QHeaderView::sizeHint().height());
}

void TIndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    paintCell(painter, rect);
    const TDataSet *ds = m_grid->dataSet();
    if (!m_grid->active() || logicalIndex != ds->recNo())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QPoint c = rect.center();
    painter->setPen(palette().color(QPalette::WindowText));
    painter->setBrush(palette().color(QPalette::WindowText));
    switch (ds->state()) {
    case dsEdit: // an I-beam: the row is being changed
        painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        painter->drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
        painter->drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
        break;
    case dsInsert: { // an asterisk: a new row
        painter->drawLine(c.x() - 3, c.y(), c.x() + 3, c.y());
        painter->drawLine(c.x(), c.y() - 3, c.x(), c.y() + 3);
        painter->drawLine(c.x() - 2, c.y() - 2, c.x() + 2, c.y() + 2);
        painter->drawLine(c.x() - 2, c.y() + 2, c.x() + 2, c.y() - 2);
        break;
    }
    default: { // a triangle: the current row
        QPainterPath p;
        p.moveTo(c.x() - 2, c.y() - 4);
        p.lineTo(c.x() + 2, c.y());
        p.lineTo(c.x() - 2, c.y() + 4);
        p.closeSubpath();
        painter->drawPath(p);
        break;
    }
    }
    painter->restore();
}

// ---- delegate ----

QWidget *TGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setMaxLength(std::numeric_limits<int>::max()); // a cell holds what its field holds
    editor->setFrame(false);
    editor->setAlignment(Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask);
    Q_UNUSED(option);
    m_grid->m_editor = editor;
    return editor;
}

void TGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    if (!line || !line->isModified())
        return; // nothing typed: the field keeps its value
    model->setData(index, line->text(), Qt::EditRole);
    line->setModified(false);
}

// ---- grid ----

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent), m_model(new TDBGridModel(this))
{
    setHorizontalHeader(new TFixedHeader(Qt::Horizontal, this));
    setVerticalHeader(new TIndicatorHeader(this));
    setModel(m_model);
    setItemDelegate(new TGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Editors open only from our own key and mouse handling.
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setFocusPolicy(Qt::StrongFocus);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    // The corner above the indicator is a fixed cell like the others.
    m_corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    if (m_corner)
        m_corner->installEventFilter(this);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setMinimumSectionSize(8);
    // The current cell shows only while the grid has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
    setPalette(p);
    // A click on the indicator column moves to that row, as one on a cell does.
    connect(verticalHeader(), &QHeaderView::sectionPressed, this, [this](int row) {
        if (!active())
            return;
        setFocus(Qt::MouseFocusReason);
        Guard::guarded([this, row] {
            moveToRow(row);
            setCurrentColumn(currentColumn());
        });
    });
    // A width the user gives a column stays with it, across re-reads.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (!m_sizingColumns && size > 0 && logical < m_columns.size() && !isColumnHidden(logical))
            m_columns[logical].width = size;
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (old && now && (old == this || isAncestorOf(old)) && now != this && !isAncestorOf(now)
            && now->window() == window())
            Guard::guarded([this] { focusLeft(); });
    });
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::setTitleFontSetting(const QVariantMap &setting)
{
    m_titleFontSetting = setting;
    horizontalHeader()->setFont(TForm::fontFromSetting(setting));
}

QVariantList TDBGrid::columnSettings() const
{
    QVariantList list;
    for (const TColumn &c : m_columns) {
        QVariantMap m;
        m[QStringLiteral("FieldName")] = c.fieldName;
        if (!c.caption.isEmpty())
            m[QStringLiteral("Title.Caption")] = c.caption;
        if (c.width >= 0)
            m[QStringLiteral("Width")] = c.width;
        if (c.alignment)
            m[QStringLiteral("Alignment")] = alignmentName(c.alignment);
        m[QStringLiteral("Title.Alignment")] = alignmentName(c.titleAlignment);
        m[QStringLiteral("Visible")] = c.visible;
        m[QStringLiteral("Expanded")] = c.expanded;
        list.append(m);
    }
    return list;
}

void TDBGrid::setColumnSettings(const QVariantList &columns)
{
    QList<TColumn> result;
    for (const QVariant &item : columns) {
        const QVariantMap m = item.toMap();
        TColumn c;
        c.fieldName = m.value(QStringLiteral("FieldName")).toString();
        c.caption = m.value(QStringLiteral("Title.Caption")).toString();
        c.width = m.value(QStringLiteral("Width"), -1).toInt();
        if (m.contains(QStringLiteral("Alignment")))
            c.alignment = alignmentFromName(m.value(QStringLiteral("Alignment")).toString());
        c.titleAlignment = alignmentFromName(m.value(QStringLiteral("Title.Alignment")).toString());
        c.visible = m.value(QStringLiteral("Visible"), true).toBool();
        c.expanded = m.value(QStringLiteral("Expanded"), false).toBool();
        result.append(c);
    }
    m_model->beginResetModel();
    m_columns = result;
    m_model->endResetModel();
    bindColumns();
}

void TDBGrid::loaded()
{
    const int rowHeight = QFontMetrics(font()).height() + 3;
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setMinimumSectionSize(rowHeight);
    horizontalHeader()->setFixedHeight(QFontMetrics(horizontalHeader()->font()).height() + 4);
    bindColumns();
}

int TDBGrid::defaultColumnWidth(const TColumn &column) const
{
    if (!column.field)
        return 64;
    const QFontMetrics fm(font());
    int width = fm.horizontalAdvance(QLatin1Char('0')) * column.field->displayWidth() + 4;
    const int title = QFontMetrics(horizontalHeader()->font()).horizontalAdvance(column.title()) + 4;
    return std::max(width, title);
}

void TDBGrid::bindColumns()
{
    TDataSet *ds = active() ? dataSet() : nullptr;
    const QScopedValueRollback sizing(m_sizingColumns, true);
    for (int i = 0; i < m_columns.size(); ++i) {
        TColumn &c = m_columns[i];
        c.field = ds ? ds->findField(c.fieldName) : nullptr;
        horizontalHeader()->resizeSection(i, c.width >= 0 ? c.width : defaultColumnWidth(c));
        setColumnHidden(i, !c.visible);
    }
}

int TDBGrid::currentColumn() const
{
    const QModelIndex cur = currentIndex();
    if (cur.isValid())
        return cur.column();
    for (int v = 0; v < horizontalHeader()->count(); ++v) {
        const int logical = horizontalHeader()->logicalIndex(v);
        if (!isColumnHidden(logical))
            return logical;
    }
    return 0;
}

void TDBGrid::setCurrentColumn(int logical)
{
    if (!active() || dataSet()->recNo() < 0)
        return;
    const QModelIndex idx = m_model->index(dataSet()->recNo(), logical);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    scrollTo(idx);
}

void TDBGrid::syncCurrent()
{
    if (!active() || dataSet()->recNo() < 0 || m_columns.isEmpty()) {
        selectionModel()->clear();
        verticalHeader()->viewport()->update();
        return;
    }
    setCurrentColumn(currentColumn());
    verticalHeader()->viewport()->update();
}

void TDBGrid::dataEvent(TDataEvent event, int info)
{
    switch (event) {
    case TDataEvent::ActiveChanged:
        if (QWidget *editor = m_editor) {
            m_editor = nullptr;
            QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
        m_model->beginResetModel();
        m_model->endResetModel();
        bindColumns();
        syncCurrent();
        break;
    case TDataEvent::RowInserted:
        m_model->beginInsertRows(QModelIndex(), info, info);
        m_model->endInsertRows();
        break;
    case TDataEvent::RowRemoved:
        if (QWidget *editor = m_editor) {
            m_editor = nullptr;
            QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
        m_model->beginRemoveRows(QModelIndex(), info, info);
        m_model->endRemoveRows();
        break;
    case TDataEvent::RecordChanged:
        if (info >= 0 && info < m_model->rowCount())
            Q_EMIT m_model->dataChanged(m_model->index(info, 0), m_model->index(info, m_model->columnCount() - 1));
        break;
    case TDataEvent::Scrolled:
        syncCurrent();
        break;
    case TDataEvent::StateChanged:
        verticalHeader()->viewport()->update();
        break;
    case TDataEvent::UpdateRecord:
        writeEditor();
        break;
    }
}

// Writes what the cell editor holds into the field; the editor stays open.
void TDBGrid::writeEditor()
{
    if (m_editor && m_editor->isModified())
        commitData(m_editor);
}

void TDBGrid::closeCellEditor()
{
    if (!m_editor)
        return;
    writeEditor();
    QWidget *editor = m_editor;
    m_editor = nullptr;
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool TDBGrid::writeField(int column, const QString &text)
{
    TField *field = m_columns[column].field;
    if (!field || m_readOnly || !dataSource()->edit())
        return false;
    if (text == field->asString() && !field->isNull())
        return true;
    field->setAsString(text);
    return true;
}

bool TDBGrid::openEditor(EditTrigger trigger, QEvent *event)
{
    if (!active() || m_readOnly)
        return false;
    TDataSet *ds = dataSet();
    const int column = currentColumn();
    if (column < 0 || column >= m_columns.size() || !m_columns[column].field)
        return false;
    if (!dataSource()->edit())
        return false;
    setCurrentColumn(column);
    return QTableView::edit(m_model->index(ds->recNo(), column), trigger, event);
}

void TDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    const bool typed = line && line->isModified();
    m_editor = nullptr;
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    Guard::guarded([&] {
        switch (hint) {
        case QAbstractItemDelegate::RevertModelCache:
            // Esc: typed text goes first; with nothing typed, the row's change.
            if (!typed && active())
                dataSet()->cancel();
            break;
        case QAbstractItemDelegate::EditNextItem:
            moveColumn(true, true);
            break;
        case QAbstractItemDelegate::EditPreviousItem:
            moveColumn(false, true);
            break;
        default:
            break;
        }
    });
}

bool TDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_corner && event->type() == QEvent::Paint) {
        QPainter painter(m_corner);
        static_cast<TFixedHeader *>(horizontalHeader())->paintCell(&painter, m_corner->rect());
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

bool TDBGrid::focusNextPrevChild(bool next)
{
    // Tab moves between cells and never leaves the grid; on a closed list
    // it does nothing.
    if (!active())
        return true;
    Guard::guarded([&] {
        closeCellEditor();
        moveColumn(next, true);
    });
    return true;
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    Guard::guarded([&] { handleKey(event); });
}

void TDBGrid::moveDown()
{
    TDataSet *ds = dataSet();
    if (ds->state() == dsInsert && !ds->modified() && ds->eof())
        return; // an untouched new last row stays as it is
    ds->next();
    if (ds->eof() && !m_readOnly && ds->canModify())
        ds->append();
}

void TDBGrid::moveUp()
{
    TDataSet *ds = dataSet();
    if (ds->state() == dsInsert && !ds->modified()) {
        // The untouched new row goes, then the move: to the row that stood
        // above it.
        const int above = ds->recNo() - 1;
        ds->cancel();
        ds->moveBy(above - ds->recNo());
        return;
    }
    ds->prior();
}

void TDBGrid::moveColumn(bool forward, bool wrapRows)
{
    QHeaderView *h = horizontalHeader();
    const int step = forward ? 1 : -1;
    auto skipHidden = [&](int visual) {
        while (visual >= 0 && visual < h->count() && isColumnHidden(h->logicalIndex(visual)))
            visual += step;
        return visual;
    };
    int visual = skipHidden(h->visualIndex(currentColumn()) + step);
    if (visual < 0 || visual >= h->count()) {
        if (!wrapRows)
            return;
        // Past the last cell: the next row, appending one below the last.
        if (forward)
            moveDown();
        else
            moveUp();
        visual = skipHidden(forward ? 0 : h->count() - 1);
    }
    if (visual >= 0 && visual < h->count())
        setCurrentColumn(h->logicalIndex(visual));
}

void TDBGrid::handleKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    if (!active()) {
        event->ignore();
        return;
    }
    TDataSet *ds = dataSet();
    const int page = std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
    switch (event->key()) {
    case Qt::Key_Up:
        closeCellEditor();
        moveUp();
        return;
    case Qt::Key_Down:
        closeCellEditor();
        moveDown();
        return;
    case Qt::Key_PageUp:
        closeCellEditor();
        ds->moveBy(-page);
        return;
    case Qt::Key_PageDown:
        closeCellEditor();
        ds->moveBy(page);
        return;
    case Qt::Key_Home:
    case Qt::Key_End:
        closeCellEditor();
        if (ctrl) {
            if (event->key() == Qt::Key_Home)
                ds->first();
            else
                ds->last();
        } else {
            QHeaderView *h = horizontalHeader();
            int visual = event->key() == Qt::Key_Home ? 0 : h->count() - 1;
            while (visual >= 0 && visual < h->count() && isColumnHidden(h->logicalIndex(visual)))
                visual += event->key() == Qt::Key_Home ? 1 : -1;
            if (visual >= 0 && visual < h->count())
                setCurrentColumn(h->logicalIndex(visual));
        }
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
        closeCellEditor();
        moveColumn(event->key() == Qt::Key_Right, false);
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (ctrl)
            break;
        closeCellEditor();
        moveColumn(event->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier), true);
        return;
    case Qt::Key_Insert:
        if (mods != Qt::NoModifier || m_readOnly || !ds->canModify())
            break;
        closeCellEditor();
        ds->insert();
        return;
    case Qt::Key_Delete:
        if (!ctrl)
            break;
        confirmDelete();
        return;
    case Qt::Key_F2:
        openEditor(EditKeyPressed, nullptr);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods != Qt::NoModifier)
            break;
        openEditor(EditKeyPressed, nullptr);
        return;
    case Qt::Key_Escape:
        ds->cancel();
        return;
    default:
        if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            && (event->key() == Qt::Key_Backspace || (!event->text().isEmpty() && event->text()[0].isPrint()))) {
            if (m_editor) // typing goes on in the open editor
                QCoreApplication::sendEvent(m_editor, event);
            else
                openEditor(AnyKeyPressed, event);
            return;
        }
        break;
    }
    event->ignore();
}

void TDBGrid::confirmDelete()
{
    TDataSet *ds = dataSet();
    if (m_readOnly || !active() || ds->isEmpty() || !ds->canModify())
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete record?"),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    if (box.exec() == QMessageBox::Ok)
        ds->deleteRecord();
}

void TDBGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (!idx.isValid() || event->button() != Qt::LeftButton || !active()) {
        QTableView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    Guard::guarded([&] {
        moveToRow(idx.row());
        setCurrentColumn(idx.column());
    });
}

// A click on a row: leave the current one as a move does, then go there.
void TDBGrid::moveToRow(int target)
{
    TDataSet *ds = dataSet();
    if (target == ds->recNo())
        return;
    closeCellEditor();
    // Leaving the row may drop an untouched new row above the target.
    const int insertedAt = ds->state() == dsInsert ? ds->recNo() : -1;
    const int before = ds->recordCount();
    ds->checkBrowseMode();
    if (insertedAt >= 0 && ds->recordCount() < before && target > insertedAt)
        --target;
    ds->moveBy(target - ds->recNo());
}

// The wheel moves the current row, one row a notch; it never appends.
void TDBGrid::wheelEvent(QWheelEvent *event)
{
    const int notches = event->angleDelta().y() / 120;
    if (!active() || notches == 0) {
        QTableView::wheelEvent(event);
        return;
    }
    Guard::guarded([&] {
        closeCellEditor();
        for (int i = 0; i < std::abs(notches); ++i) {
            if (notches > 0)
                moveUp();
            else
                dataSet()->next();
        }
    });
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (idx.isValid() && idx.row() == (active() ? dataSet()->recNo() : -1))
        Guard::guarded([&] { openEditor(EditKeyPressed, nullptr); });
}

void TDBGrid::focusLeft()
{
    if (!active())
        return;
    closeCellEditor();
    TDataSet *ds = dataSet();
    if (ds->state() == dsInsert && !ds->modified())
        ds->cancel();
}
