// Hosts the proxy core the way the app does, so that a test can end it abruptly (SIGKILL).
// Usage: core_child <working folder> <options JSON>. Sets the core up, hands it the options, starts it with
// a configuration of one direct outbound and prints "start: <reply>". Then runs the commands read line by
// line from standard input ("stop", "restart"), printing "<command>: <reply>" after each, until input ends.
#include "zindle_core.h"
#include "zindle_core_messaging.h"

#include <fstream>
#include <iostream>
#include <string>

namespace {

int32_t post(int64_t, const char*)
{
    return 1;
}

void say(const char* what, const char* reply)
{
    std::cout << what << ": " << reply << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: core_child <working folder> <options JSON>\n";
        return 2;
    }
    std::string work = argv[1];
    std::string options = argv[2];
    std::string base = work + "/base";
    std::string temp = work + "/tmp";
    std::string config = work + "/config.json";
    static ZindleMessagingApi api{ZINDLE_MESSAGING_VERSION, post};
    setupOnce(&api);
    say("setup", setup(base.data(), work.data(), temp.data(), 1, 0));
    std::ofstream(config) << R"({"outbounds": [{"type": "direct", "tag": "direct"}]})";
    say("options", changeQuorvixOptions(options.data()));
    say("start", start(config.data(), 0));
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "stop")
            say("stop", stop());
        else if (line == "restart")
            say("restart", restart(config.data(), 0));
    }
    return 0;
}
