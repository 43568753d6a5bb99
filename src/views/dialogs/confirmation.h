#pragma once

// The one way to ask before something cannot be undone (deleting a topic, a step or the
// account, signing out with changes unsent): a warning box with the action named on its
// button and Cancel as the default, so that Enter never destroys anything. Tests answer in
// advance through ScriptedAnswers instead of looking for the box.

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace tarnwick::confirmation {

struct Question {
    QString object_name; // the box's, for tests and accessibility tools
    QString title;
    QString text; // shown as plain text: it may hold the user's own names
    QString action; // the button that goes ahead
};

// Asks modally; true when the user chose the action.
bool ask(QWidget* parent, const Question& question);

// While one lives, every question is answered from `answers` in turn, without a box; a
// question beyond them is declined. GUI thread only; one at a time.
class ScriptedAnswers {
public:
    explicit ScriptedAnswers(std::vector<bool> answers);
    ~ScriptedAnswers();
    ScriptedAnswers(const ScriptedAnswers&) = delete;
    ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;

    // The questions asked so far, in order.
    const std::vector<Question>& asked() const { return m_asked; }
    // Runs `hook` whenever a question is asked, before it is answered (the moment a user
    // would be looking at the box).
    void on_ask(std::function<void(const Question&)> hook) { m_hook = std::move(hook); }

private:
    friend bool ask(QWidget* parent, const Question& question);
    std::vector<bool> m_answers;
    std::vector<Question> m_asked;
    std::function<void(const Question&)> m_hook;
};

} // namespace tarnwick::confirmation
