// Entry point. The start-up sequence lives in src/app/.
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::fputs("tarnwick: the application start-up is not built yet\n", stderr);
    return 1;
}
