// The Kavor program: the input-method application.
#include "app/application.h"

int main(int argc, char** argv) { return kavor::Application::run(argc, argv); }
