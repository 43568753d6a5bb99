#pragma once

// The 64 px strip across the top of the frameless main window: window lights, drawer toggle,
// brand, the search field that opens the search overlay, the update indicator, settings and
// the account menu. It decides nothing: every control emits an intent.

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace tarnwick {

// The drawn brand mark: a blue rounded square with a white chart line. Same colours in
// both themes.
class LogoWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogoWidget)
public:
    explicit LogoWidget(int size = 28, QWidget* parent = nullptr);

    int logo_size() const { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
};

class AppBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppBar)
public:
    explicit AppBar(QWidget* parent = nullptr);

    // Shows or hides the update indicator.
    void set_update_available(bool available);

    // The account menu with the texts and colours in force now; the caller owns it. The avatar
    // builds a fresh one at every opening.
    QMenu* build_account_menu(QWidget* parent);
    // The avatar button that opens the account menu; the open menu is its child.
    QToolButton* account_button() const { return m_avatar; }

Q_SIGNALS:
    void drawer_toggled();
    void home_requested();
    void spotlight_requested();
    void update_button_clicked();
    void settings_requested();
    void tips_requested();
    void sign_out_requested();
    void delete_account_requested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void color_update_icon();
    void toggle_zoom();
    void open_account_menu();

    QWidget* m_lights;
    QToolButton* m_drawer;
    QWidget* m_brand;
    QLabel* m_title;
    QLineEdit* m_search;
    QToolButton* m_update;
    QToolButton* m_settings;
    QToolButton* m_avatar;
};

} // namespace tarnwick
