/*
 * Keeps the panel's steps as a vector of rows plus an id-to-position map, and answers Qt's item
 * roles from them; the filter proxy below keeps all, undone or done rows. Every mutator finds its
 * row through row_of, changes it and emits dataChanged with the roles it touched. A shared counter
 * hands out a new revision whenever a row's text or unfolding may change its height, so cached
 * heights can be told apart. reindex must follow any change to the vector's length or order,
 * because row_of trusts m_index to match m_rows positions. A user tick arrives through setData and
 * is the only path that emits toggled.
 */
#include "views/item_list_model.h"

#include "services/locale_service.h"
#include "strings/strings.h"

namespace tarnwick {

ItemListModel::ItemListModel(QObject* parent) : QAbstractListModel(parent) {}

void ItemListModel::set_items(const std::vector<RoadmapItem>& items,
                              const std::map<RowId, ComprehensionTask>& tasks_by_item) {
    // The reset starts before the rows are cleared, so attached views drop their indexes before
    // those rows disappear.
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(items.size());
    const std::size_t n = items.size();
    for (std::size_t i = 0; i < n; ++i) {
        const RoadmapItem& item = items[i];
        // A skipped step still counts for first and last: with three given steps where the first
        // has no id, the kept second step is not marked first.
        if (!item.id.has_value()) {
            continue;
        }
        Row row;
        row.item = item;
        if (const auto found = tasks_by_item.find(*item.id); found != tasks_by_item.end()) {
            row.task = found->second;
        }
        // Position i is taken among all n given steps, not among the kept rows.
        row.is_first = i == 0;
        row.is_last = i + 1 == n;
        // The counter is never reset, so a reset never reuses a revision a cached height was
        // stored under.
        row.revision = ++m_last_revision;
        m_rows.push_back(std::move(row));
    }
    reindex();
    endResetModel();
}

// The map is rebuilt from scratch after each structural change; if two rows shared an id, the
// later position would win.
void ItemListModel::reindex() {
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Dereferencing the id relies on set_items keeping only rows that have one.
        m_index[*m_rows[i].item.id] = static_cast<int>(i);
    }
}

int ItemListModel::row_of(RowId item_id) const {
    const auto found = m_index.find(item_id);
    // Callers treat -1 as "no such step" and check for a negative result.
    return found == m_index.end() ? -1 : found->second;
}

const ItemListModel::Row* ItemListModel::row(RowId item_id) const {
    const int at = row_of(item_id);
    // The pointer addresses an element of m_rows, so it lasts only until the vector next changes.
    return at < 0 ? nullptr : &m_rows[std::size_t(at)];
}

bool ItemListModel::update_item(const RoadmapItem& item) {
    if (!item.id.has_value()) {
        return false;
    }
    const int at = row_of(*item.id);
    if (at < 0) {
        return false;
    }
    m_rows[std::size_t(at)].item = item;
    // A new revision, because a changed title or estimate can change the row's height; dataChanged
    // without roles means every role.
    m_rows[std::size_t(at)].revision = ++m_last_revision;
    const QModelIndex changed = index(at);
    Q_EMIT dataChanged(changed, changed);
    return true;
}

bool ItemListModel::set_done(RowId item_id, bool is_done) {
    const int at = row_of(item_id);
    // Both an unknown id and an unchanged flag return false, so no signal goes out for nothing.
    if (at < 0 || m_rows[std::size_t(at)].item.is_done == is_done) {
        return false;
    }
    m_rows[std::size_t(at)].item.is_done = is_done;
    const QModelIndex changed = index(at);
    // The revision stays: the done flag leaves the height alone, and this narrow role list lets
    // the view skip a relayout.
    Q_EMIT dataChanged(changed, changed, {Qt::CheckStateRole, DoneRole});
    return true;
}

void ItemListModel::set_task_expanded(RowId item_id, bool expanded) {
    const int at = row_of(item_id);
    if (at < 0 || m_rows[std::size_t(at)].task_expanded == expanded) {
        return;
    }
    m_rows[std::size_t(at)].task_expanded = expanded;
    // Unfolding or folding a task changes the row's height, so the revision moves on.
    m_rows[std::size_t(at)].revision = ++m_last_revision;
    const QModelIndex changed = index(at);
    Q_EMIT dataChanged(changed, changed, {TaskExpandedRole});
}

bool ItemListModel::remove_item(RowId item_id) {
    const int at = row_of(item_id);
    if (at < 0) {
        return false;
    }
    // Both marks are read before the erase, since the row is gone afterwards.
    const bool was_first = m_rows[std::size_t(at)].is_first;
    const bool was_last = m_rows[std::size_t(at)].is_last;
    beginRemoveRows({}, at, at);
    m_rows.erase(m_rows.begin() + at);
    // The map is rebuilt before endRemoveRows, so views reacting to the removal already get
    // correct positions from row_of.
    reindex();
    endRemoveRows();
    // Removing row 0 of three moves the old second row to position 0, which then becomes first;
    // removing the only row leaves neither mark to pass on.
    if (was_first && at < rowCount()) {
        m_rows[std::size_t(at)].is_first = true;
        Q_EMIT dataChanged(index(at), index(at), {FirstRole});
    }
    if (was_last && at > 0) {
        m_rows[std::size_t(at - 1)].is_last = true;
        Q_EMIT dataChanged(index(at - 1), index(at - 1), {LastRole});
    }
    return true;
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    // Invalid or out-of-range indexes read as an empty variant for every role.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.item.title;
    case Qt::AccessibleDescriptionRole:
        // "To do, 30 min, Marks the step as done or not done": the state in words, and what
        // Space does.
        return QString(tarnwick::tr(row.item.is_done ? FILTER_DONE : FILTER_TODO) +
                       QStringLiteral(", ") + QString::number(row.item.estimated_minutes) +
                       tarnwick::tr(DIALOG_ADD_ITEM_TIME_SUFFIX) + QStringLiteral(", ") +
                       tarnwick::tr(A11Y_CHECK_CIRCLE_DESC));
    case Qt::CheckStateRole:
        return row.item.is_done ? Qt::Checked : Qt::Unchecked;
    case IdRole:
        // The id travels as qlonglong so it fits in a QVariant through the proxy.
        return QVariant::fromValue<qlonglong>(*row.item.id);
    case DoneRole:
        return row.item.is_done;
    case MinutesRole:
        return row.item.estimated_minutes;
    case HasTaskRole:
        return row.task.has_value();
    case TaskBodyRole:
        return row.task.has_value() ? row.task->body : QString();
    case TaskExpandedRole:
        return row.task_expanded;
    case FirstRole:
        return row.is_first;
    case LastRole:
        return row.is_last;
    case RevisionRole:
        return row.revision;
    default:
        return {};
    }
}

bool ItemListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the check state is writable.
    if (!index.isValid() || role != Qt::CheckStateRole) {
        return false;
    }
    // Accepts either a Qt::CheckState variant or a plain int such as 2, the value of Qt::Checked.
    const bool done = value.value<Qt::CheckState>() == Qt::Checked || value.toInt() == Qt::Checked;
    Row& row = m_rows[std::size_t(index.row())];
    if (row.item.is_done == done) {
        return false;
    }
    row.item.is_done = done;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole, DoneRole});
    // toggled comes after dataChanged, so its listeners already see the new state in the model.
    Q_EMIT toggled(*row.item.id, done);
    return true;
}

Qt::ItemFlags ItemListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Checkable but not editable: views and accessibility report a check state, and no editor
    // opens.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
           Qt::ItemNeverHasChildren;
}

// Every revision changes because translated texts can rewrap and change heights.
void ItemListModel::retext() {
    for (Row& row : m_rows) {
        row.revision = ++m_last_revision;
    }
    if (!m_rows.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
}

ItemFilterModel::ItemFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
    // With dynamic filtering the proxy re-tests a row when its source data changes, so a ticked
    // step leaves the To do view by itself.
    setDynamicSortFilter(true);
}

void ItemFilterModel::set_show(Show show) {
    // An unchanged choice returns early, because invalidate would test every row again.
    if (show == m_show) {
        return;
    }
    m_show = show;
    invalidate();
}

bool ItemFilterModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    if (m_show == Show::All) {
        return true;
    }
    // Read from the steps themselves: a filter change asks every row, and thousands of index
    // and variant round trips cost more than the layout of a screen.
    const auto* steps = qobject_cast<const ItemListModel*>(sourceModel());
    // The direct read applies only when the source is this list model and the row is top level;
    // any other source is asked through DoneRole.
    const bool done = steps != nullptr && !source_parent.isValid()
                          ? steps->rows().at(std::size_t(source_row)).item.is_done
                          : sourceModel()
                                ->index(source_row, 0, source_parent)
                                .data(ItemListModel::DoneRole)
                                .toBool();
    // To do keeps the rows that are not done; Done keeps the rest.
    return m_show == Show::Done ? done : !done;
}

} // namespace tarnwick
