// Entry point: the arguments all go to Qt; configuration comes from the environment.
#include "app/create_app.h"
#include "app/main_controller.h"
#include "config/dotenv.h"
#include "net/http.h"

#include <QCommandLineParser>

int main(int argc, char** argv) {
    tarnwick::http::global_init(); // once, before any thread makes a request
    tarnwick::dotenv::load();      // before any configuration is read
    const auto app = tarnwick::create_app(argc, argv);
    {
        // --help and --version answer and end the process; Qt's own options are already taken.
        QCommandLineParser parser;
        parser.addHelpOption();
        parser.addVersionOption();
        parser.process(*app);
    }
    tarnwick::MainController controller(app.get());
    return controller.run();
}
