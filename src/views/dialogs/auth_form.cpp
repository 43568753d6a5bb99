#include "views/dialogs/auth_form.h"

#include "views/app_bar.h"
#include "views/restyle.h"
#include "views/retranslate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tarnwick::auth_form {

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
    field->setFixedHeight(44);
    if (password) {
        field->setEchoMode(QLineEdit::Password);
    }
    translated(field, placeholder, &QLineEdit::setPlaceholderText);
    return field;
}

QLabel* make_error_label(QWidget* owner) {
    auto* label = new QLabel(owner);
    label->setObjectName(QStringLiteral("AuthError"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText); // service messages are shown as they are, never as HTML
    label->hide();
    return label;
}

QString style_sheet(const theme::ColorMap& c, const QString& dialog_name) {
    const auto& at = [&c](const char* token) {
        return c.at(token);
    };
    QString qss;
    qss += QStringLiteral("QDialog#") + dialog_name + QStringLiteral(" { background-color: ") +
           at("surface_container_high") + QStringLiteral("; border-radius: ") +
           theme::SHAPE_EXTRA_LARGE + QStringLiteral("; }\n");
    qss += QStringLiteral("QLabel#AuthTitle { color: ") + at("on_surface") +
           QStringLiteral("; background-color: transparent; font-size: ") +
           px(theme::TS_HEADLINE_SMALL) + QStringLiteral("; }\n");
    qss += QStringLiteral("QLabel#AuthSubtitle { color: ") + at("on_surface_variant") +
           QStringLiteral("; background-color: transparent; font-size: ") +
           px(theme::TS_BODY_SMALL) + QStringLiteral("; }\n");
    qss += QStringLiteral("QLineEdit { border: 1.5px solid transparent; border-radius: ") +
           theme::SHAPE_MEDIUM + QStringLiteral("; padding: 12px 14px; background-color: ") +
           at("surface_container_highest") + QStringLiteral("; color: ") + at("on_surface") +
           QStringLiteral("; }\n");
    qss += QStringLiteral("QLineEdit:focus { border: 1.5px solid ") + at("primary") +
           QStringLiteral("; }\n");
    qss += QStringLiteral("QLabel#AuthError { color: ") + at("on_error") +
           QStringLiteral("; background-color: ") + at("error") +
           QStringLiteral("; border-radius: ") + theme::SHAPE_EXTRA_SMALL +
           QStringLiteral("; padding: 8px 12px; font-size: ") + px(theme::TS_BODY_SMALL) +
           QStringLiteral("; }\n");
    qss += QStringLiteral("QFrame#AuthDivider { background-color: ") + at("outline_variant") +
           QStringLiteral("; max-height: 1px; border: none; }\n");
    qss += QStringLiteral("QLabel#AgreeLabel { color: ") + at("on_surface_variant") +
           QStringLiteral("; background-color: transparent; font-size: ") +
           px(theme::TS_BODY_SMALL) + QStringLiteral("; }\n");
    return qss;
}

} // namespace tarnwick::auth_form
