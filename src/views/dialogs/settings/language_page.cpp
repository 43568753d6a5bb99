#include "views/dialogs/settings/language_page.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/dialogs/settings/settings_style.h"
#include "views/restyle.h"

#include <QComboBox>
#include <QListView>
#include <QVBoxLayout>

namespace tarnwick {

LanguagePage::LanguagePage(SettingsStyler* styler, QWidget* parent)
    : QWidget(parent), m_combo(new QComboBox(this)) {
    setObjectName(QStringLiteral("LanguagePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(settings_style::heading(this, SETTINGS_SECTION_LANGUAGE, styler));
    column->addSpacing(8);

    m_combo->setObjectName(QStringLiteral("LanguageCombo"));
    m_combo->setFixedHeight(44);
    m_combo->setCursor(Qt::PointingHandCursor);
    m_combo->setMaxVisibleItems(12);
    // A plain list view, so the pop-up takes the item rule below instead of the platform's.
    m_combo->setView(new QListView(m_combo));
    for (const LocaleInfo& info : SUPPORTED_LOCALES) { // ordered by code
        m_combo->addItem(QString::fromUtf8(info.display_name), QString::fromLatin1(info.code));
    }
    const int active = m_combo->findData(current_locale());
    m_combo->setCurrentIndex(active >= 0 ? active : 0);
    styler->themed(m_combo, [](const theme::ColorMap& c) -> QString {
        return QStringLiteral("QComboBox { background-color: ") + c.at("surface") +
               QStringLiteral("; color: ") + c.at("on_surface") +
               QStringLiteral("; border: 1px solid ") + c.at("outline") +
               QStringLiteral("; border-radius: ") + theme::SHAPE_EXTRA_SMALL +
               QStringLiteral("; padding: 0px 12px; }\n"
                              "QComboBox:hover { border-color: ") +
               c.at("on_surface") +
               QStringLiteral("; }\n"
                              "QComboBox:focus { border: 2px solid ") +
               c.at("primary") +
               QStringLiteral("; padding: 0px 11px; }\n"
                              "QComboBox::drop-down { border: none; width: 28px; }\n"
                              "QComboBox::down-arrow { image: url(") +
               c.at("chevron_down") +
               QStringLiteral("); width: 10px; height: 6px; }\n"
                              "QComboBox QAbstractItemView { background-color: ") +
               c.at("surface_container") + QStringLiteral("; color: ") + c.at("on_surface") +
               QStringLiteral("; border: 1px solid ") + c.at("outline_variant") +
               QStringLiteral("; selection-background-color: ") + c.at("primary_container") +
               QStringLiteral("; selection-color: ") + c.at("on_primary_container") +
               QStringLiteral("; outline: none; }\n"
                              "QComboBox QAbstractItemView::item { min-height: 32px; "
                              "padding: 0px 12px; }");
    });
    column->addWidget(m_combo);
    column->addStretch();

    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString code = m_combo->itemData(index).toString();
        if (!code.isEmpty()) {
            set_locale(code);
        }
    });
}

} // namespace tarnwick
