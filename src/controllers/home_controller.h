#pragma once

// Keeps the home view: the topic cards, the "Due for review" strip, the activity map, the
// streak and the daily goals, read from the store's memory and, for the study history, from
// the server on a worker. It follows the store's change signals while the view is shown (off
// it nothing is seen, and showing it reloads everything) and the study day over midnight.

#include "models/records.h"
#include "services/pace.h"
#include "views/home_view.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <map>
#include <vector>

class QStackedWidget;
class QTimer;

namespace tarnwick {

class ItemController;

namespace store {
class Store;
}

class HomeController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeController)
public:
    // Adds a new home view (with its tip banner) to the content area; it is not shown yet.
    explicit HomeController(QStackedWidget* content, QObject* parent = nullptr);
    // Takes the home view along.
    ~HomeController() override;

    HomeView* home_view() const { return m_home; }
    bool is_shown() const;

    // Opens the steps picked on the review strip; its review changes reload the strip.
    void set_item_controller(ItemController* controller);

    // Fills the view from memory, makes it the content area's page and, `with_history`,
    // reads the study history again.
    void show(bool with_history = true);
    // Shows the steps due up to today on the "Due for review" strip.
    void load_due_reviews();
    // The newest study-history load has not landed yet (see history_loaded()).
    bool is_loading_history() const { return m_history_loading; }
    // A topic's minutes per local day over the last pace::PACE_DAYS days, as of the last
    // history load.
    std::map<QDate, int> recent_minutes(RowId topic_id) const;
    // How the topic is going against its daily goal: its steps left in memory, at the last
    // days' pace as last read.
    pace::Forecast forecast(RowId topic_id) const;

    // Removes every connection this controller made (before it is dropped).
    void disconnect_signals();

Q_SIGNALS:
    // The newest study-history load has ended (applied, or failed and left as it was).
    void history_loaded();

private:
    // Reads the progress rows of the activity map's weeks on a worker and hands them, with
    // today's minutes computed from the steps in memory and the daily goals, to the view;
    // history_loaded() follows. Best effort: a failed read leaves the history as it was. The
    // newest load wins, and one the controller outlives is dropped.
    void load_history();
    void apply_history(const std::vector<Progress>& rows, const QDate& today);
    void fill();
    // The study day turns a second past local midnight (a timer late after the computer
    // slept only makes the refresh late).
    void arm_day_timer();
    void day_turned();

    QStackedWidget* m_content; // the window's
    QPointer<HomeView> m_home; // owned: deleted with this controller
    QPointer<ItemController> m_item_controller;
    std::vector<QMetaObject::Connection> m_connections;
    store::Store* m_store;
    std::map<RowId, std::map<QDate, int>> m_recent; // per topic, see recent_minutes
    quint64 m_history_generation = 0;               // of the newest history load
    bool m_history_loading = false;
    QTimer* m_day_timer;
};

} // namespace tarnwick
