#pragma once

// Reads roadmaps out of Markdown: the file the Markdown export writes, and plain outlines as
// learners find them (course outlines, community lists of resources). Pure: it touches no
// widget, no network and no store; it returns what would be created and what it could not
// read, by line.
//
// Outline rules: a "#" or "##" heading starts a topic (when a file has a single "#" heading
// above "##" ones, that one is the list's title and the "##" headings are the topics); deeper
// headings only group steps of the topic above them. The first paragraph under a heading is the
// topic's description. Every "-", "*", "+" or "1." list item, nested ones included, is a step;
// "[x]" or "[ ]" before its title sets it done or not; "(30 min)", "(1 h)", "(1h 30m)" or
// "— 30m" after its title sets its minutes. An indented paragraph or quote under an item is the
// step's notes. An item that is only a link to a place in the same file (a table of contents)
// is no step, and a section made only of such items is no topic. An item whose title starts
// with a link keeps the link's text as its title and the address (with what follows) as notes.
//
// A section in the export's shape ("# name", its description, "## Items", the step lines) is
// read back exactly: name, description, titles, minutes, done state and notes (which the
// export writes as a quote under the step) as they were written.

#include <QString>
#include <vector>

namespace tarnwick::markdown_import {

// The longest a step may claim; more is taken for a typo.
inline constexpr int MAX_MINUTES = 24 * 60;
// What a step without minutes of its own gets (the table's default).
inline constexpr int DEFAULT_MINUTES = 30;

enum class ProblemKind {
    StepOutsideTopic, // a list item before any heading: left out
    EmptyTitle,       // a list item without a title: left out
    EmptyTopicName,   // a heading without text: it and its steps are left out
    AbsurdMinutes,    // a time past MAX_MINUTES: the step keeps DEFAULT_MINUTES
    NoSteps,          // an outline's section without steps: no topic (text: its heading)
};

struct Problem {
    int line = 0; // 1-based
    ProblemKind kind = ProblemKind::StepOutsideTopic;
    QString text; // the line's text as written (trimmed), to show beside the line number
};

struct PlannedStep {
    QString title;
    QString notes;
    int minutes = DEFAULT_MINUTES;
    bool done = false;
    int line = 0;
};

struct PlannedTopic {
    QString name;
    QString description;
    std::vector<PlannedStep> steps;
    int line = 0;
};

struct Plan {
    std::vector<PlannedTopic> topics;
    std::vector<Problem> problems;

    int step_count() const;
};

Plan parse(const QString& text);

} // namespace tarnwick::markdown_import
