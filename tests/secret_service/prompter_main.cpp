// The tests' password prompter as a program of its own, for tests that drive it from another
// process (the end-to-end tests of the key dialogs). Start gnome-keyring with
// GNOME_KEYRING_TEST_PROMPTER set to the bus name it prints on its first line. Then it reads
// one command a line and answers each:
//   password <ms> <password>   every prompt from now on gets the password after <ms>: "ok"
//   dismiss <ms>               every prompt from now on is dismissed after <ms>: "ok"
//   wrong <ms> <password>      every prompt from now on gets this wrong password after <ms>,
//                              and is dismissed <ms> after it asks again: "ok"
//   count                      the password requests since the last of those three
// Until the first command, a prompt is dismissed at once.
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>

#include "test_prompter.h"

int main() {
    TestPrompter prompter(std::chrono::milliseconds(0));
    std::cout << prompter.bus_name() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        long long after = 0;
        std::string password;
        words >> command >> after >> password;
        if (command == "count") {
            std::cout << prompter.prompts() << std::endl;
            continue;
        }
        TestPrompter::Reply reply;
        if (command == "password") {
            reply = TestPrompter::Reply::password;
        } else if (command == "dismiss") {
            reply = TestPrompter::Reply::dismiss;
        } else if (command == "wrong") {
            reply = TestPrompter::Reply::wrong_then_dismiss;
        } else {
            std::cout << "unknown command: " << command << std::endl;
            continue;
        }
        prompter.set_think_time(std::chrono::milliseconds(after));
        prompter.reply_with(reply, password);
        std::cout << "ok" << std::endl;
    }
    return 0;
}
