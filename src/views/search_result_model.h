#pragma once

// The search overlay's results as a list model: a row is one result with whether it is a step
// due for review. The model answers the roles an accessible list reads, so each result is
// announced by its kind, its title, its topic and, when it is, that it is due for review.

#include "models/records.h"
#include "services/search_service.h"

#include <QAbstractListModel>
#include <set>
#include <vector>

namespace tarnwick {

class SearchResultModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchResultModel)
public:
    enum Role {
        IsTopicRole = Qt::UserRole + 1,
        KindTextRole, // "Topic" or "Step", translated
        SubtitleRole, // a step's topic, a topic's description
        ColorRole,    // the topic's colour text; invalid colours paint as the text colour
        DueRole,      // a step due for review
    };

    explicit SearchResultModel(QObject* parent = nullptr);

    // Replaces every row (a model reset): results in list order, and the steps due for review.
    void set_results(std::vector<SearchResult> results, const std::set<RowId>& due_item_ids);
    const std::vector<SearchResult>& results() const { return m_results; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<SearchResult> m_results;
    std::vector<bool> m_due; // by row
};

} // namespace tarnwick
