// CDialogBuilder: builds a control tree from a layout (XML read with pugixml
// from the skin archive, or given as text starting with '<').
//
// <Window size="w,h" caption="l,t,r,b" sizebox="l,t,r,b" roundcorner="w,h"
//         mininfo="w,h" maxinfo="w,h"> sets the paint manager's window
// attributes; <Font id name size bold underline italic default> and
// <Default name="Class" value="attr=&quot;v&quot; ..."> fill its font table and
// per-class default attributes; <Include source="x.xml" count="n"> inserts
// another layout. Every other element is a control: the builder callback is
// asked first for its class, then the toolkit's own classes are used; an
// unknown class is logged and left out with its children.
//
// A missing layout, malformed XML or a missing skin archive gives null and a
// log line. UI thread only.
#pragma once

#include <memory>
#include <string>

#include "uilib/cduistring.h"
#include "uilib/uidefs.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

class CControlUI;
class CPaintManagerUI;

class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  // A control for this layout class name, or null to leave it to the toolkit.
  virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

class CDialogBuilder {
 public:
  CDialogBuilder();
  ~CDialogBuilder();
  CDialogBuilder(const CDialogBuilder&) = delete;
  CDialogBuilder& operator=(const CDialogBuilder&) = delete;

  // Loads `xml` (a skin file name, or XML text) and builds it. The first
  // top-level control is returned; with a parent every top-level control is
  // added to it (the parent must be a container).
  CControlUI* Create(const CDuiString& xml, IDialogBuilderCallback* pCallback = nullptr,
                     CPaintManagerUI* pManager = nullptr, CControlUI* pParent = nullptr);
  // Builds again from the layout the last Create loaded.
  CControlUI* Create(IDialogBuilderCallback* pCallback = nullptr, CPaintManagerUI* pManager = nullptr,
                     CControlUI* pParent = nullptr);
  // One of the toolkit's own controls for a class name ("Button", ...), or null.
  static CControlUI* CreateBuiltinControl(const std::string& className);

 private:
  CControlUI* Parse(const pugi::xml_node& node, IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                    int depth);
  void ApplyWindow(const pugi::xml_node& window, CPaintManagerUI* pManager);

  std::unique_ptr<pugi::xml_document> m_doc;
  std::string m_source;  // for log lines
};
