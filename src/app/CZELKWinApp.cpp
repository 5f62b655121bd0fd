/*
 * Runs the main dialog modally in its own scope, so it is destroyed before InitInstance returns.
 */
#include "app/CZELKWinApp.h"

#include "dialog/CZELKWinDlg.h"

namespace sonnavet {

bool CZELKWinApp::InitInstance()
{
    {
        CZELKWinDlg dialog(platform);
        dialog.SetListeningServices(listening);
        dialog.DoModal();
    }
    return false;
}

}  // namespace sonnavet
