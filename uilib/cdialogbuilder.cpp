// CDialogBuilder: XML layouts to control trees.
#include "uilib/cdialogbuilder.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

#include "uilib/ccheckboxui.h"
#include "uilib/ccomboui.h"
#include "uilib/ccontainerui.h"
#include "uilib/ceditui.h"
#include "uilib/chorizontallayoutui.h"
#include "uilib/clabelui.h"
#include "uilib/clistlabelelementui.h"
#include "uilib/cpaintmanagerui.h"
#include "uilib/cprogressui.h"
#include "uilib/ctablayoutui.h"
#include "uilib/ctextui.h"
#include "uilib/cverticallayoutui.h"
#include "uilib/uiattr.h"
#include "uilib/uilog.h"
#include "uilib/uiutf.h"

namespace {

// Deeper nesting than this is taken for a runaway layout.
constexpr int kMaxDepth = 64;
// The largest window side a layout may ask for (an 8K screen fits).
constexpr int kMaxWindowSide = 8192;
// Layouts including layouts: more than this is an <Include> loop.
constexpr int kMaxIncludeDepth = 16;
// Each <Include> builds with a fresh CDialogBuilder, so the nesting count cannot live in an
// instance; this shared counter carries it across builders.
int g_includeDepth = 0;  // UI thread only

bool IsSettingElement(const char* name) {
  // Font, Default and Image are window settings rather than controls. Create skips them under
  // <Window>, and Parse refuses them anywhere else.
  return std::strcmp(name, "Font") == 0 || std::strcmp(name, "Default") == 0 || std::strcmp(name, "Image") == 0;
}

}  // namespace

CDialogBuilder::CDialogBuilder() = default;
CDialogBuilder::~CDialogBuilder() = default;

CControlUI* CDialogBuilder::CreateBuiltinControl(const std::string& className) {
  // Names match exactly and are case-sensitive. An unknown name gives null so that Parse can log
  // it; the caller owns the new control.
  if (className == "Control") return new CControlUI();
  if (className == "Container") return new CContainerUI();
  if (className == "VerticalLayout") return new CVerticalLayoutUI();
  if (className == "HorizontalLayout") return new CHorizontalLayoutUI();
  if (className == "TabLayout") return new CTabLayoutUI();
  if (className == "Label") return new CLabelUI();
  if (className == "Text") return new CTextUI();
  if (className == "Button") return new CButtonUI();
  if (className == "Option") return new COptionUI();
  if (className == "CheckBox") return new CCheckBoxUI();
  if (className == "Edit") return new CEditUI();
  if (className == "Combo") return new CComboUI();
  if (className == "ListLabelElement") return new CListLabelElementUI();
  if (className == "Progress") return new CProgressUI();
  return nullptr;
}

CControlUI* CDialogBuilder::Create(const CDuiString& xml, IDialogBuilderCallback* pCallback,
                                   CPaintManagerUI* pManager, CControlUI* pParent) {
  std::string name = xml.ToUtf8();
  std::string text;
  // A leading '<' marks inline XML; anything else is a resource name to load.
  if (!name.empty() && name[0] == '<') {
    text = name;
    m_source = "(inline layout)";
  } else {
    m_source = name;
    if (name.empty() || !CPaintManagerUI::LoadResourceFile(xml, &text)) {
      UI_LOG("layout \"" << name << "\" cannot be loaded");
      // On any failure m_doc is cleared, so the overload without XML cannot quietly build from an
      // older document.
      m_doc.reset();
      return nullptr;
    }
  }
  auto doc = std::make_unique<pugi::xml_document>();
  // load_buffer copies the text into the document, so `text` may go out of scope after this line.
  pugi::xml_parse_result result = doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) {
    UI_LOG("layout \"" << m_source << "\" is not well-formed XML: " << result.description() << " at byte "
                       << result.offset);
    m_doc.reset();
    return nullptr;
  }
  // The parsed document is kept, so the second Create can build the same layout again.
  m_doc = std::move(doc);
  return Create(pCallback, pManager, pParent);
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* pCallback, CPaintManagerUI* pManager,
                                   CControlUI* pParent) {
  if (!m_doc) {
    UI_LOG("no layout loaded to build from");
    return nullptr;
  }
  pugi::xml_node root = m_doc->document_element();
  if (!root) {
    UI_LOG("layout \"" << m_source << "\" has no element");
    return nullptr;
  }
  // A parent must answer "Container" to receive controls. If it does not, the call carries on as
  // if no parent had been given.
  CContainerUI* parent = pParent ? static_cast<CContainerUI*>(pParent->GetInterface(L"Container")) : nullptr;
  if (pParent && !parent) UI_LOG("the parent given for layout \"" << m_source << "\" cannot hold controls");

  std::vector<pugi::xml_node> controls;
  // A <Window> root applies its settings, then every element child that is not a setting becomes a
  // top-level control. Any other root is itself the only control.
  if (std::strcmp(root.name(), "Window") == 0) {
    if (pManager) ApplyWindow(root, pManager);
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
      if (child.type() == pugi::node_element && !IsSettingElement(child.name())) controls.push_back(child);
    }
  } else {
    controls.push_back(root);
  }

  CControlUI* first = nullptr;
  for (const pugi::xml_node& node : controls) {
    CControlUI* control = Parse(node, pCallback, pManager, 0);
    if (!control) continue;
    // With a parent, every built control is added to it and the first one is returned. Without a
    // parent, only the first is kept and later ones are deleted.
    if (parent) {
      parent->Add(control);
    } else if (first) {
      UI_LOG("layout \"" << m_source << "\" has more than one top-level control; <" << node.name() << "> dropped");
      delete control;
      continue;
    }
    if (!first) first = control;
  }
  if (!first) UI_LOG("layout \"" << m_source << "\" holds no control");
  return first;
}

void CDialogBuilder::ApplyWindow(const pugi::xml_node& window, CPaintManagerUI* pManager) {
  // fonts and defaults first: the controls below use them
  int nextFont = 0;
  for (pugi::xml_node child = window.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (std::strcmp(child.name(), "Font") == 0) {
      // A font without an id takes the number after the previous font. For example, three fonts
      // with no id, id 5 and no id get 0, 5 and 6.
      int id = child.attribute("id") ? child.attribute("id").as_int(nextFont) : nextFont;
      nextFont = id + 1;
      std::string family = child.attribute("name").as_string("WenQuanYi Micro Hei");
      // Missing attributes default to size 14 and to no bold, underline or italic.
      int size = child.attribute("size").as_int(14);
      pManager->AddFont(id, CDuiString::FromUtf8(family), size, child.attribute("bold").as_bool(false),
                        child.attribute("underline").as_bool(false), child.attribute("italic").as_bool(false),
                        child.attribute("default").as_bool(false));
    } else if (std::strcmp(child.name(), "Default") == 0) {
      std::string name = child.attribute("name").as_string();
      // A <Default> without a name is skipped, since there would be no class to attach its list
      // to.
      if (name.empty()) {
        UI_LOG("<Default> without a name in layout \"" << m_source << "\"");
        continue;
      }
      pManager->AddDefaultAttributeList(CDuiString::FromUtf8(name), child.attribute("value").as_string());
    }
  }
  for (pugi::xml_attribute attr = window.first_attribute(); attr; attr = attr.next_attribute()) {
    std::string name = attr.name();
    std::string value = attr.value();
    RECT rc;
    SIZE sz;
    // size, mininfo and maxinfo are parsed once into sz, and each side is capped. For example,
    // size="10000,600" becomes 8192 by 600.
    const bool isSize = name == "size" || name == "mininfo" || name == "maxinfo";
    const bool sized = isSize && uilib::ParseSize(value, &sz);
    if (sized && (sz.cx > kMaxWindowSide || sz.cy > kMaxWindowSide)) {
      // A window is painted into a surface of its size: a skin cannot ask
      // for gigabytes of it.
      UI_LOG("Window attribute " << name << "=\"" << value << "\" in layout \"" << m_source
                                 << "\" is larger than " << kMaxWindowSide << " pixels a side; limited to that");
      sz.cx = std::min(sz.cx, kMaxWindowSide);
      sz.cy = std::min(sz.cy, kMaxWindowSide);
    }
    if (name == "size" && sized) {
      pManager->SetInitSize(sz.cx, sz.cy);
    } else if (name == "caption" && uilib::ParseRect(value, &rc)) {
      pManager->SetCaptionRect(rc);
    } else if (name == "sizebox" && uilib::ParseRect(value, &rc)) {
      pManager->SetSizeBox(rc);
    } else if (name == "roundcorner" && uilib::ParseSize(value, &sz)) {
      pManager->SetRoundCorner(sz.cx, sz.cy);
    } else if (name == "mininfo" && sized) {
      pManager->SetMinInfo(sz.cx, sz.cy);
    } else if (name == "maxinfo" && sized) {
      pManager->SetMaxInfo(sz.cx, sz.cy);
    } else if (name == "showdirty" || name == "alpha" || name == "bktrans" || name == "layered") {
      // window transparency and paint debugging are not supported; accepted quietly
    } else {
      UI_LOG("Window attribute " << name << "=\"" << value << "\" in layout \"" << m_source
                                 << "\" is unknown or malformed, ignored");
    }
  }
}

CControlUI* CDialogBuilder::Parse(const pugi::xml_node& node, IDialogBuilderCallback* pCallback,
                                  CPaintManagerUI* pManager, int depth) {
  // depth counts nesting within one document only. An included document starts again at 0, and the
  // include chain is limited separately by g_includeDepth.
  if (depth > kMaxDepth) {
    UI_LOG("layout \"" << m_source << "\" nests deeper than " << kMaxDepth << " levels; the rest is left out");
    return nullptr;
  }
  const std::string cls = node.name();
  if (cls == "Include") {
    std::string source = node.attribute("source").as_string();
    if (g_includeDepth >= kMaxIncludeDepth) {
      UI_LOG("<Include source=\"" << source << "\"> nests more than " << kMaxIncludeDepth << " layouts deep, left out");
      return nullptr;
    }
    CDialogBuilder included;
    ++g_includeDepth;
    // The included builder gets no parent, so only the first top-level control of the included
    // file comes back.
    CControlUI* control = included.Create(CDuiString::FromUtf8(source), pCallback, pManager, nullptr);
    --g_includeDepth;
    if (!control) UI_LOG("<Include source=\"" << source << "\"> in layout \"" << m_source << "\" gave nothing");
    return control;
  }
  if (cls == "Window" || IsSettingElement(cls.c_str())) {
    UI_LOG("<" << cls << "> belongs directly under <Window> in layout \"" << m_source << "\", ignored");
    return nullptr;
  }
  CControlUI* control = nullptr;
  if (pCallback) {
    // The callback is asked first, so an application can supply its own control under a built-in
    // class name. The name reaches it as a wide string.
    std::wstring wide = CDuiString::FromUtf8(cls).ToWString();
    control = pCallback->CreateControl(wide.c_str());
  }
  if (!control) control = CreateBuiltinControl(cls);
  if (!control) {
    UI_LOG("unknown control class <" << cls << "> in layout \"" << m_source << "\", left out");
    return nullptr;
  }
  if (pManager) {
    // Defaults for the class are applied before the element's own attributes, so the element's own
    // values override them.
    std::string defaults = pManager->GetDefaultAttributeList(CDuiString::FromUtf8(cls));
    if (!defaults.empty()) control->ApplyAttributeList(defaults);
  }
  for (pugi::xml_attribute attr = node.first_attribute(); attr; attr = attr.next_attribute()) {
    control->SetAttribute(attr.name(), attr.value());
  }
  // For a non-container this is null. Its children are still built, including any includes, and
  // are then logged and deleted.
  auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"));
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    int count = 1;
    // count repeats only an <Include>, and missing or less-than-1 values give 1. For example,
    // count="3" parses the included file three times into three separate controls.
    if (std::strcmp(child.name(), "Include") == 0) count = std::max(1, child.attribute("count").as_int(1));
    for (int i = 0; i < count; ++i) {
      CControlUI* sub = Parse(child, pCallback, pManager, depth + 1);
      if (!sub) continue;
      if (container) {
        container->Add(sub);
      } else {
        UI_LOG("<" << cls << "> cannot hold <" << child.name() << "> in layout \"" << m_source << "\", left out");
        delete sub;
      }
    }
  }
  return control;
}
