// repltoolsapp's start: the application runs its mode and ends.
#include "repltoolsapp.h"

int main() {
    AFX_MODULE_STATE *state = AfxGetAppModuleState();
    state->m_hCurrentInstanceHandle = repltoolsapp_resources();
    state->m_hCurrentResourceHandle = repltoolsapp_resources();
    CRepltoolsappApp app;
    app.InitInstance();
    return app.ExitInstance();
}
