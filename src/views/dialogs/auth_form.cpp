#include "views/dialogs/auth_form.h"

#include "views/app_bar.h"
#include "views/components.h"
#include "views/retranslate.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace tarnwick::auth_form {
namespace {

constexpr int FIELD_HEIGHT = 44;

// Return in a field whose successor is still empty moves on to it instead of confirming.
class ReturnAdvances final : public QObject {
public:
    ReturnAdvances(QLineEdit* from, QLineEdit* to) : QObject(from), m_to(to) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || m_to.isNull()) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool is_return = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (is_return && key->modifiers() == Qt::NoModifier && m_to->text().isEmpty()) {
            m_to->setFocus(Qt::TabFocusReason);
            return true;
        }
        return false;
    }

private:
    QPointer<QLineEdit> m_to;
};

// Keeps a dialog exactly as tall as its column needs at its width: word-wrapped texts take as
// many lines as their language needs, and no spare height is left to spread.
class FitsTextHeight final : public QObject {
public:
    explicit FitsTextHeight(QDialog* dialog) : QObject(dialog), m_dialog(dialog) {}

    void fit() {
        QLayout* column = m_dialog->layout();
        if (column == nullptr || !column->hasHeightForWidth()) {
            return;
        }
        const int height = column->totalHeightForWidth(m_dialog->width());
        if (height != m_dialog->minimumHeight() || height != m_dialog->maximumHeight()) {
            m_dialog->setFixedHeight(height);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_dialog &&
            (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)) {
            fit();
        }
        return false;
    }

private:
    QDialog* m_dialog;
};

} // namespace

void add_header(QVBoxLayout* column, QWidget* owner, StringKey title, StringKey subtitle) {
    auto* logo_row = new QHBoxLayout;
    logo_row->addStretch();
    logo_row->addWidget(new LogoWidget(40, owner));
    logo_row->addStretch();
    column->addLayout(logo_row);
    column->addSpacing(4);

    auto* title_label = new QLabel(owner);
    title_label->setObjectName(QStringLiteral("AuthTitle"));
    title_label->setAlignment(Qt::AlignCenter);
    title_label->setWordWrap(true);
    translated(title_label, title);
    column->addWidget(title_label);

    auto* subtitle_label = new QLabel(owner);
    subtitle_label->setObjectName(QStringLiteral("AuthSubtitle"));
    subtitle_label->setAlignment(Qt::AlignCenter);
    subtitle_label->setWordWrap(true);
    translated(subtitle_label, subtitle);
    column->addWidget(subtitle_label);
    column->addSpacing(24);
}

QLineEdit* make_field(QWidget* owner, const char* object_name, StringKey placeholder,
                      bool password) {
    auto* field = new QLineEdit(owner);
    field->setObjectName(QLatin1String(object_name));
    field->setFixedHeight(FIELD_HEIGHT);
    align_to_layout_direction(field);
    if (password) {
        field->setEchoMode(QLineEdit::Password);
    }
    translated(field, placeholder, &QLineEdit::setPlaceholderText);
    // The placeholder is the field's only label, and screen readers do not read it as a name.
    translated(field, placeholder, &QWidget::setAccessibleName);
    return field;
}

void fit_height_to_text(QDialog* dialog) {
    auto* fitter = new FitsTextHeight(dialog);
    dialog->installEventFilter(fitter);
    fitter->fit();
}

void return_advances(QLineEdit* from, QLineEdit* to) {
    from->installEventFilter(new ReturnAdvances(from, to));
}

QLabel* make_error_label(QWidget* owner) {
    auto* label = new QLabel(owner);
    label->setObjectName(QStringLiteral("AuthError"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText); // service messages are shown as they are, never as HTML
    label->hide();
    return label;
}

} // namespace tarnwick::auth_form
