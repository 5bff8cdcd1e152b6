// quillcast: the main window over the crawl-and-push task.
#include "window/start_application.h"

int main(int argc, char** argv) { return qc::StartApplication(argc, argv); }
