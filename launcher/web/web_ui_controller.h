#pragma once

class QWebEnginePage;

// The launcher's host behaviour for the pages of its browser. Page scripts get no object of
// the launcher's, the engine keeps its own context menu and keys, and no page has a 3-D
// border (this engine draws none); scroll bars show as a page needs them unless switched off.
class CWebUIController
{
public:
    bool m_bBorder3D = true;
    bool m_bScrollBars = true;

    // Applies the host behaviour to `page` and to every document it loads from now on.
    void AttachBrowser(QWebEnginePage* page);
};
