#pragma once

// One test executable per tests/ folder holds several QtTest classes. Each class registers
// itself with TARNWICK_TEST(Class); CTest runs one class per entry, named after its file
// (tests/db/test_repository.cpp -> "db.repository", which runs `test_db repository`).

#include <QObject>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>

namespace tarnwick::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

// Registers a test class under the stem of its source file ("test_records.cpp" -> "records").
bool register_test(const char* source_file, TestFactory factory);

} // namespace tarnwick::test

#define TARNWICK_TEST(Class)                                                                     \
    namespace {                                                                                  \
    [[maybe_unused]] const bool tarnwick_registered_##Class = ::tarnwick::test::register_test(  \
        __FILE__, [] { return std::unique_ptr<QObject>(new Class); });                          \
    }
