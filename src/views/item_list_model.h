#pragma once

// The steps of the items panel as a list model, and the filter over it. A row is one step with
// its comprehension task, its place among the given steps (first and last cannot move further)
// and whether its task is unfolded. The model answers the roles an accessible list reads (a
// name, a description, a check state), so every row is announced by its step's title with its
// done state, and a tick through the check state is the one way a row changes its done flag.

#include "models/records.h"

#include <QAbstractListModel>
#include <QSortFilterProxyModel>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarnwick {

class ItemListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemListModel)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        DoneRole,
        MinutesRole,
        HasTaskRole,
        TaskBodyRole,
        TaskExpandedRole,
        FirstRole,
        LastRole,
        // Changes whenever the row's text or unfolding does, which can change its height.
        RevisionRole,
    };

    struct Row {
        RoadmapItem item;
        std::optional<ComprehensionTask> task;
        bool is_first = false;
        bool is_last = false;
        bool task_expanded = false;
        quint64 revision = 0;
    };

    explicit ItemListModel(QObject* parent = nullptr);

    // Replaces every row; steps without an id are left out, but first and last count every
    // given step.
    void set_items(const std::vector<RoadmapItem>& items,
                   const std::map<RowId, ComprehensionTask>& tasks_by_item);
    // Replaces one step's record (matched by id) and repaints its row; false when it has none.
    bool update_item(const RoadmapItem& item);
    // Sets one step's done flag without emitting toggled; false when nothing changed.
    bool set_done(RowId item_id, bool is_done);
    // Folds or unfolds a row's task.
    void set_task_expanded(RowId item_id, bool expanded);
    // Removes one step's row; the neighbours' first and last marks follow.
    bool remove_item(RowId item_id);

    int row_of(RowId item_id) const;
    const Row* row(RowId item_id) const;
    const std::vector<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Repaints every row (the language changed: status and minutes texts).
    void retext();

Q_SIGNALS:
    // The user changed a row's check state (not emitted by set_done or update_item).
    void toggled(tarnwick::RowId item_id, bool done);

private:
    void reindex();

    std::vector<Row> m_rows;
    std::unordered_map<RowId, int> m_index;
    quint64 m_last_revision = 0;
};

// The chips' filter: every step, the ones to do or the done ones.
class ItemFilterModel final : public QSortFilterProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemFilterModel)
public:
    enum class Show { All, ToDo, Done };

    explicit ItemFilterModel(QObject* parent = nullptr);

    void set_show(Show show);
    Show show() const { return m_show; }

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    Show m_show = Show::All;
};

} // namespace tarnwick
