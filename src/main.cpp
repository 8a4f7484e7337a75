#include "app/startup.hpp"

int main(int argc, char* argv[]) {
    return pravix::run_application(argc, argv);
}
