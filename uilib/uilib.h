// The toolkit in one include: window-system vocabulary and functions,
// strings, windows, the paint manager, every control, the layout builder,
// the message box and the test driver.
#pragma once

#include "uilib/cbuttonui.h"
#include "uilib/ccheckboxui.h"
#include "uilib/ccomboui.h"
#include "uilib/ccontainerui.h"
#include "uilib/ccontrolui.h"
#include "uilib/cdialogbuilder.h"
#include "uilib/cduistring.h"
#include "uilib/ceditui.h"
#include "uilib/chorizontallayoutui.h"
#include "uilib/clabelui.h"
#include "uilib/clistlabelelementui.h"
#include "uilib/coptionui.h"
#include "uilib/cpaintmanagerui.h"
#include "uilib/cprogressui.h"
#include "uilib/ctablayoutui.h"
#include "uilib/ctextui.h"
#include "uilib/cuimessagebox.h"
#include "uilib/cverticallayoutui.h"
#include "uilib/cwindowwnd.h"
#include "uilib/imessagefilterui.h"
#include "uilib/inotifyui.h"
#include "uilib/uidefs.h"
#include "uilib/uiwindowapi.h"
