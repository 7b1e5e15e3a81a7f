// tavro-shp: the command line. It runs the same jobs as the window's buttons,
// so both write the same files and the same log lines. Each command is in a
// file of its own (cli/commands.hpp); main only parses and dispatches.
#include <sstream>
#include <vector>

#include "cli/commands.hpp"
#include "platform/console.hpp"

int main(int argc, char** argv) {
    using namespace tavro;
    // Ctrl+C or a closed console ends a running job's Osmosis and removes
    // what the job was writing; set before any thread starts.
    end_jobs_on_interrupt();
    // Arguments in UTF-8 on every platform (Korean paths and column names).
    std::vector<std::string> args = utf8_arguments(argc, argv);
    std::vector<char*> arg_ptrs;
    for (auto& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    argc = static_cast<int>(args.size());
    argv = arg_ptrs.data();

    CLI::App app{"TAVRO SHP Tool: polygon shapefiles to offline maps, OSM merging"};
    app.require_subcommand(1);
    const std::vector<Command> commands = {
        add_convert_command(app), add_fields_command(app),  add_merge_command(app),
        add_merge_map_command(app), add_preview_command(app), add_render_command(app)};

    // CLI11's help and usage errors are printed by the same rule as the rest.
    const auto cli_exit = [&app](const CLI::Error& e) {
        std::ostringstream out, err;
        const int code = app.exit(e, out, err);
        write_text(stdout, out.str());
        write_text(stderr, err.str());
        return code;
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli_exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return cli_exit(e);
    } catch (const CLI::ParseError& e) {
        cli_exit(e);
        return 2;
    }
    for (const Command& c : commands)
        if (*c.parser) return c.run(argc, argv);
    return 2;
}
