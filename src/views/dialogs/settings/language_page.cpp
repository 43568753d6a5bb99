/*
 * Builds the Language page: a heading above a combo box with one entry per SUPPORTED_LOCALES item,
 * showing its display name and carrying its code as item data. Choosing an entry calls set_locale
 * at once; there is no save step.
 */
#include "views/dialogs/settings/language_page.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/dialogs/settings/settings_style.h"

#include <QComboBox>
#include <QListView>
#include <QVBoxLayout>

namespace tarnwick {

LanguagePage::LanguagePage(QWidget* parent) : QWidget(parent), m_combo(new QComboBox(this)) {
    setObjectName(QStringLiteral("LanguagePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(settings_style::heading(this, SETTINGS_SECTION_LANGUAGE));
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
    // findData gives -1 when the active code matches no entry, and the first entry is then shown
    // instead.
    const int active = m_combo->findData(current_locale());
    m_combo->setCurrentIndex(active >= 0 ? active : 0);
    column->addWidget(m_combo);
    column->addStretch();

    // Connected only after the first selection is made, so building the page never calls
    // set_locale itself.
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString code = m_combo->itemData(index).toString();
        if (!code.isEmpty()) {
            set_locale(code);
        }
    });
}

} // namespace tarnwick
