/*
 * Holds the fixed category slugs with their English names, a map from slug to suggested topic
 * names, and two lookups over them. category_label turns a slug into its translated label through
 * LABEL_KEYS, which pairs with CATEGORIES by position. suggested_topics_for returns a slug's
 * suggestions. Both give an empty result for an absent or empty slug.
 */
#include "services/categories.h"

#include "services/locale_service.h"
#include "strings/strings.h"

#include <array>

namespace tarnwick::categories {

// The order is significant: category_label pairs entry i here with LABEL_KEYS[i]. Adding, removing
// or reordering a category needs the same change in LABEL_KEYS.
const std::vector<std::pair<QString, QString>> CATEGORIES = {
    {QStringLiteral("general"), QStringLiteral("General")},
    {QStringLiteral("computer_science"), QStringLiteral("Computer Science")},
    {QStringLiteral("mathematics"), QStringLiteral("Mathematics")},
    {QStringLiteral("business_finance"), QStringLiteral("Business & Finance")},
    {QStringLiteral("languages"), QStringLiteral("Languages")},
    {QStringLiteral("science"), QStringLiteral("Science")},
    {QStringLiteral("arts_design"), QStringLiteral("Arts & Design")},
    {QStringLiteral("health_fitness"), QStringLiteral("Health & Fitness")},
    {QStringLiteral("personal_development"), QStringLiteral("Personal Development")},
};

// Every slug in CATEGORIES has an entry here. The topic names are plain English and are not passed
// through tr().
const std::map<QString, QStringList> SUGGESTED_TOPICS = {
    {QStringLiteral("general"),
     {QStringLiteral("Study Skills"), QStringLiteral("Note-taking Systems"),
      QStringLiteral("Speed Reading"), QStringLiteral("Memory Techniques"),
      QStringLiteral("Learning How to Learn"), QStringLiteral("General Knowledge")}},
    {QStringLiteral("computer_science"),
     {QStringLiteral("Data Structures and Algorithms"), QStringLiteral("Web Development"),
      QStringLiteral("Mobile App Development"), QStringLiteral("Machine Learning"),
      QStringLiteral("Databases & SQL"), QStringLiteral("Operating Systems"),
      QStringLiteral("System Design"), QStringLiteral("Cybersecurity Basics")}},
    {QStringLiteral("mathematics"),
     {QStringLiteral("Calculus"), QStringLiteral("Linear Algebra"),
      QStringLiteral("Statistics & Probability"), QStringLiteral("Discrete Mathematics"),
      QStringLiteral("Geometry"), QStringLiteral("Number Theory")}},
    {QStringLiteral("business_finance"),
     {QStringLiteral("Personal Finance"), QStringLiteral("Investing & the Stock Market"),
      QStringLiteral("Marketing Fundamentals"), QStringLiteral("Entrepreneurship"),
      QStringLiteral("Accounting Basics"), QStringLiteral("Project Management")}},
    {QStringLiteral("languages"),
     {QStringLiteral("Spanish"), QStringLiteral("French"), QStringLiteral("Japanese"),
      QStringLiteral("Mandarin Chinese"), QStringLiteral("German"),
      QStringLiteral("English Grammar & Writing")}},
    {QStringLiteral("science"),
     {QStringLiteral("Physics"), QStringLiteral("Chemistry"), QStringLiteral("Biology"),
      QStringLiteral("Astronomy"), QStringLiteral("Environmental Science"),
      QStringLiteral("Psychology")}},
    {QStringLiteral("arts_design"),
     {QStringLiteral("Drawing Fundamentals"), QStringLiteral("Graphic Design"),
      QStringLiteral("Photography"), QStringLiteral("Music Theory"), QStringLiteral("UI/UX Design"),
      QStringLiteral("Creative Writing")}},
    {QStringLiteral("health_fitness"),
     {QStringLiteral("Strength Training"), QStringLiteral("Nutrition Basics"),
      QStringLiteral("Yoga & Flexibility"), QStringLiteral("Running"),
      QStringLiteral("Mindfulness & Mental Health"), QStringLiteral("Sleep Science")}},
    {QStringLiteral("personal_development"),
     {QStringLiteral("Public Speaking"), QStringLiteral("Time Management"),
      QStringLiteral("Productivity Systems"), QStringLiteral("Critical Thinking"),
      QStringLiteral("Leadership Skills"), QStringLiteral("Habit Building")}},
};

namespace {

// The labels' keys, in the order of CATEGORIES.
constexpr std::array<StringKey, 9> LABEL_KEYS{
    CATEGORY_GENERAL,       CATEGORY_COMPUTER_SCIENCE, CATEGORY_MATHEMATICS,
    CATEGORY_BUSINESS_FINANCE, CATEGORY_LANGUAGES,     CATEGORY_SCIENCE,
    CATEGORY_ARTS_DESIGN,   CATEGORY_HEALTH_FITNESS,   CATEGORY_PERSONAL_DEVELOPMENT,
};

} // namespace

QString category_label(const std::optional<QString>& slug) {
    if (!slug || slug->isEmpty()) {
        return {};
    }
    // Bounded by both sizes, so if the two lists ever differ in length the loop cannot index past
    // either one. Slugs match exactly and case-sensitively, so "Science" does not find "science".
    for (std::size_t i = 0; i < CATEGORIES.size() && i < LABEL_KEYS.size(); ++i) {
        if (CATEGORIES[i].first == *slug) {
            return tarnwick::tr(LABEL_KEYS.at(i));
        }
    }
    // An unknown slug comes back as it is, e.g. "cooking" gives "cooking", so a category the list
    // does not know still shows as text.
    return *slug;
}

QStringList suggested_topics_for(const std::optional<QString>& slug) {
    if (!slug || slug->isEmpty()) {
        return {};
    }
    const auto found = SUGGESTED_TOPICS.find(*slug);
    // The lookup is exact and case-sensitive. A slug with no entry gets an empty list, so callers
    // need no separate check.
    return found == SUGGESTED_TOPICS.end() ? QStringList{} : found->second;
}

} // namespace tarnwick::categories
