// main() of every test executable: runs the registered class named by the first argument
// (or every class when none is named), passing the remaining arguments to QtTest.

#include "modal_watchdog.h"
#include "test_registry.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace tarnwick::test {
namespace {

std::map<std::string, TestFactory>& registry() {
    static std::map<std::string, TestFactory> tests;
    return tests;
}

std::string stem_of(const char* path) {
    std::string name(path);
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    if (auto dot = name.rfind('.'); dot != std::string::npos) {
        name = name.substr(0, dot);
    }
    if (name.rfind("test_", 0) == 0) {
        name = name.substr(5);
    }
    return name;
}

} // namespace

bool register_test(const char* source_file, TestFactory factory) {
    registry()[stem_of(source_file)] = std::move(factory);
    return true;
}

} // namespace tarnwick::test

int main(int argc, char** argv) {
    using namespace tarnwick::test;
    // Widgets need a QApplication; offscreen unless the caller picked a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    std::vector<std::string> selected;
    std::vector<char*> qtest_args{argv[0]};
    int i = 1;
    if (argc > 1 && argv[1][0] != '-') {
        selected.emplace_back(argv[1]);
        i = 2;
    }
    for (; i < argc; ++i) {
        qtest_args.push_back(argv[i]);
    }
    if (selected.empty()) {
        for (const auto& [name, factory] : registry()) {
            selected.push_back(name);
        }
    }

    // A dialog left waiting in its exec() (after a failed check, or by a fault) is closed, so
    // that the test reports instead of running into the suite's time-out.
    const ModalWatchdog watchdog(60'000);
    int failures = 0;
    for (const auto& name : selected) {
        auto it = registry().find(name);
        if (it == registry().end()) {
            std::fprintf(stderr, "no test named %s\n", name.c_str());
            return 2;
        }
        auto object = it->second();
        failures +=
            QTest::qExec(object.get(), static_cast<int>(qtest_args.size()), qtest_args.data());
    }
    return failures == 0 ? 0 : 1;
}
