/*
 * Asks before an action that cannot be undone. Without a script, it shows a modal warning box: one
 * button names the action, and Cancel is the default. While a ScriptedAnswers object is registered
 * in g_script, ask records the question, runs the hook and returns the answer given for that turn,
 * and no box appears.
 */
#include "views/dialogs/confirmation.h"

#include <QMessageBox>
#include <QPushButton>

namespace tarnwick::confirmation {
namespace {

// This is the single live ScriptedAnswers. Its constructor sets it, its destructor clears it, and
// every call to ask reads it.
ScriptedAnswers* g_script = nullptr;

} // namespace

ScriptedAnswers::ScriptedAnswers(std::vector<bool> answers) : m_answers(std::move(answers)) {
    Q_ASSERT(g_script == nullptr);
    g_script = this;
}

ScriptedAnswers::~ScriptedAnswers() {
    g_script = nullptr;
}

bool ask(QWidget* parent, const Question& question) {
    if (g_script != nullptr) {
        const std::size_t turn = g_script->m_asked.size();
        g_script->m_asked.push_back(question);
        if (g_script->m_hook) {
            g_script->m_hook(question);
        }
        // Turn n takes answers[n]. With answers {true}, the first question gets true and the
        // second (turn 1, past the list) gets false.
        return turn < g_script->m_answers.size() && g_script->m_answers[turn];
    }
    QMessageBox box(parent);
    box.setObjectName(question.object_name);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(question.title);
    box.setTextFormat(Qt::PlainText);
    box.setText(question.text);
    QPushButton* go_ahead = box.addButton(question.action, QMessageBox::DestructiveRole);
    go_ahead->setObjectName(QStringLiteral("ConfirmButton"));
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == go_ahead;
}

} // namespace tarnwick::confirmation
