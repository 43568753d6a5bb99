#pragma once

// Discover: the public roadmaps of other users. A search field (by name) and a category filter
// over a painted list of roadmaps (name, steps and minutes, category, description), a preview
// of the selected roadmap's steps (titles and minutes) and "Copy to my topics". A line over the
// list says what happens while roadmaps load, when none match and when they could not be read
// (the server answered with an error, or could not be reached: Discover needs it). It holds no
// data beyond what it shows; the controller reads and copies, the view answers with intents.
//
// Keyboard: Tab goes search, category, roadmaps, steps, copy; arrows move in the lists; Enter
// in the search field searches at once; Enter on a roadmap moves to the copy button. Each row
// is read out by name with its counts, each step by its title with its minutes.

#include "models/records.h"

#include <QAbstractListModel>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;

namespace tarnwick {

class Md3FilledButton;

// The roadmaps found.
class RoadmapListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoadmapListModel)
public:
    enum Role { IdRole = Qt::UserRole + 1, ColorRole, MetaRole, DescriptionRole };

    explicit RoadmapListModel(QObject* parent = nullptr);

    void set_roadmaps(const std::vector<PublicRoadmap>& roadmaps);
    const std::vector<PublicRoadmap>& roadmaps() const { return m_rows; }
    int row_of(RowId id) const;
    // Repaints every row (the language changed).
    void retext();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<PublicRoadmap> m_rows;
};

// The previewed roadmap's steps.
class PreviewStepModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewStepModel)
public:
    enum Role { MinutesRole = Qt::UserRole + 1 };

    explicit PreviewStepModel(QObject* parent = nullptr);

    void set_steps(const std::vector<PublicStep>& steps);
    const std::vector<PublicStep>& steps() const { return m_rows; }
    void retext();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<PublicStep> m_rows;
};

// Paints one roadmap: colour dot, name, counts and category, one line of description. The
// selected row is a tinted card.
class RoadmapRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoadmapRowDelegate)
public:
    static constexpr int ROW_HEIGHT = 76;

    explicit RoadmapRowDelegate(QWidget* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QWidget* m_view;
    QFont m_name_font;
    QFont m_small_font;
};

// Paints one previewed step: its number, title and minutes.
class PreviewStepDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreviewStepDelegate)
public:
    static constexpr int ROW_HEIGHT = 40;

    explicit PreviewStepDelegate(QWidget* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QWidget* m_view;
    QFont m_font;
};

class DiscoverView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiscoverView)
public:
    // Typing searches once the keys have rested this long.
    static constexpr int SEARCH_DELAY_MS = 250;

    enum class ListState { Loading, Shown, Empty, Failed, Offline };
    enum class PreviewState { None, Loading, Shown, Failed, Offline };

    explicit DiscoverView(QWidget* parent = nullptr);

    // The list: loading (the roadmaps shown so far stay), the answer, or a failure.
    void show_loading();
    void set_roadmaps(const std::vector<PublicRoadmap>& roadmaps);
    void show_failure(bool offline);
    ListState list_state() const { return m_list_state; }

    // The preview of roadmap `id`; ignored when another roadmap is selected by now.
    void show_preview_loading(RowId id);
    void set_preview(RowId id, const std::vector<PublicStep>& steps);
    void show_preview_failure(RowId id, bool offline);
    PreviewState preview_state() const { return m_preview_state; }

    // What the user asked for.
    QString search_text() const; // trimmed
    std::optional<QString> category() const;
    std::optional<PublicRoadmap> selected() const;

    QLineEdit* search_field() const { return m_search; }
    QComboBox* category_box() const { return m_category; }
    QListView* results() const { return m_results; }
    RoadmapListModel* results_model() const { return m_model; }
    QListView* preview_list() const { return m_preview; }
    PreviewStepModel* preview_model() const { return m_steps; }
    QLabel* status_label() const { return m_status; }
    QPushButton* retry_button() const { return m_retry; }
    QLabel* preview_title() const { return m_preview_title; }
    QLabel* preview_status() const { return m_preview_status; }
    Md3FilledButton* copy_button() const { return m_copy; }

Q_SIGNALS:
    // The search text or the category changed (typing: once it rests).
    void query_changed();
    void roadmap_selected(tarnwick::RowId id);
    void copy_requested(tarnwick::RowId id);
    void retry_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void select_row(const QModelIndex& index);
    void set_list_state(ListState state);
    void set_preview_state(PreviewState state);
    void update_copy_enabled();
    void retranslate_categories();

    QLabel* m_title;
    QLineEdit* m_search;
    QComboBox* m_category;
    QTimer* m_search_timer;
    QLabel* m_status;
    QPushButton* m_retry;
    RoadmapListModel* m_model;
    QListView* m_results;
    QLabel* m_preview_title;
    QLabel* m_preview_description;
    QLabel* m_preview_status;
    PreviewStepModel* m_steps;
    QListView* m_preview;
    Md3FilledButton* m_copy;
    ListState m_list_state = ListState::Loading;
    PreviewState m_preview_state = PreviewState::None;
    std::optional<RowId> m_selected;
};

} // namespace tarnwick
