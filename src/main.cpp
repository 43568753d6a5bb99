// Entry point: Qt takes its own arguments; configuration comes from the environment.
#include "app/create_app.h"
#include "app/main_controller.h"
#include "app/single_instance.h"
#include "app/start_options.h"
#include "config/dotenv.h"
#include "net/http.h"

int main(int argc, char** argv) {
    tarnwick::http::global_init(); // once, before any thread makes a request
    // Reads no setting a .env file may give (only the saved language and theme).
    const auto app = tarnwick::create_app(argc, argv);
    // --help and --version answer and end the process, even while another instance runs.
    const tarnwick::StartOptions options =
        tarnwick::parse_start_options(QCoreApplication::arguments());
    tarnwick::SingleInstance instance;
    if (!instance.acquire()) {
        // Another instance runs and schedules the reminders. A start from the launcher
        // brings its window forward; the login's own start leaves it as it is.
        if (!options.import_file.isEmpty()) {
            return instance.forward_import(options.import_file) ? 0 : 1;
        }
        if (options.background) {
            return 0;
        }
        return instance.activate_running() ? 0 : 1;
    }
    // Once the application knows its directory (the file beside the executable counts on
    // every platform), and before the controller reads any configuration.
    tarnwick::dotenv::load();
    tarnwick::MainController controller(app.get());
    controller.set_background(options.background);
    if (!options.import_file.isEmpty()) {
        controller.import_file(options.import_file);
    }
    QObject::connect(&instance, &tarnwick::SingleInstance::import_requested, &controller,
                     &tarnwick::MainController::import_file);
    QObject::connect(&instance, &tarnwick::SingleInstance::activation_requested, &controller,
                     &tarnwick::MainController::bring_to_front);
    return controller.run();
}
