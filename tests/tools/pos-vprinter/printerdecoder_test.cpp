// The virtual printer's decoder: receipts and labels read back as text, bad
// bytes shown as hex without losing the rest, and PNG output.
#include "printerdecoder.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "printerrender.h"
#include "support/sandbox.h"
#include "tool/escpos.h"
#include "tool/textcodec.h"
#include "tool/tspl.h"

namespace {

using namespace pos::escpos;
using pos::ToPrinterText;

// The trailing InitPrinter begins a second document, so a document starts at each initialisation
// and this stream yields two.
TEST(PrinterDecoder, ReceiptReadsLikePaper) {
  std::string bytes = InitPrinter() + PrintLine(true, true, 1, "#17  " + ToPrinterText("小馆")) + LineFeed() +
                      PrintText(false, true, 0, ToPrinterText("【自取单】12:30")) +
                      PrintText(false, false, 0, ToPrinterText("取货")) + LineFeed() +
                      PrintLine(false, false, 0, ToPrinterText("订 单 号：1234")) + PrintQrCode("ABC1234") +
                      PrintText(false, false, 1, ToPrinterText("请扫码")) + LineFeed() + CutPaper() + InitPrinter();
  vprinter::Transcript t = vprinter::Decode(bytes);
  ASSERT_EQ(t.documents.size(), 2u);
  // The QR code is shown only as an image with its size, not as its content.
  EXPECT_EQ(t.documents[0].ToString(),
            "<INIT>\n"
            "[C][2WH] #17  小馆\n"
            "\n"
            "[2H] 【自取单】12:30[N]取货\n"
            "订 单 号：1234\n"
            "[C]<IMAGE 168x192>\n"
            "\n"
            "[C] 请扫码\n"
            "<CUT>\n");
  // A document that is only an initialisation still counts and prints as <INIT> alone.
  EXPECT_EQ(t.documents[1].ToString(), "<INIT>\n");
}

TEST(PrinterDecoder, UnknownAndTruncatedBytesAreShownAndDecodingGoesOn) {
  const std::string bytes = std::string("\x1B\x99", 2) + "ok\n" + std::string("\x07", 1) + "next\n" +
                            std::string("\x1B\x2A\x21\xA8\x00\x01\x02", 7);  // image cut short
  // Each unknown, stray or cut-off command becomes its own hex line, and plain text after it still
  // decodes. A command cut off at the end of the input keeps all of its remaining bytes on one hex
  // line.
  EXPECT_EQ(vprinter::Decode(bytes).ToString(), "<HEX 1B 99>\nok\n<HEX 07>\nnext\n<HEX 1B 2A 21 A8 00 01 02>\n");
  // A lone escape byte is shown as hex, and an empty input yields an empty transcript.
  EXPECT_EQ(vprinter::Decode(std::string("\x1B", 1)).ToString(), "<HEX 1B>\n");
  EXPECT_EQ(vprinter::Decode("").ToString(), "");
}

TEST(PrinterDecoder, LabelsSplitAtPrintAndDecodeTheirTexts) {
  std::string bytes;
  // Each pass builds one label, ending with a print followed by a clear.
  for (int n = 1; n <= 2; ++n)
    bytes += pos::tspl::LabelSetup(60, 50, 1) + pos::tspl::LabelText(416, 6, 1, 1, std::to_string(n) + "/2") +
             pos::tspl::LabelText(12, 42, 1, 2, ToPrinterText("12\"披萨")) + pos::tspl::LabelPrint() +
             pos::tspl::LabelClear();
  vprinter::Transcript t = vprinter::Decode(bytes);
  ASSERT_EQ(t.documents.size(), 2u);
  EXPECT_TRUE(t.documents[1].label);
  EXPECT_EQ(t.documents[1].labelWidthMm, 60);
  // The clear after the print stays in the same document. The width of 60 comes from LabelSetup,
  // and the escaped quote inside the text survives decoding.
  EXPECT_EQ(t.documents[1].ToString(),
            "SIZE 60 mm,50 mm\nGAP 2 mm,0 mm\nSPEED 4.0\nDENSITY 12\nDIRECTION 1\nREFERENCE 0,0\n"
            "SET PEEL OFF\nSET TEAR ON\nCLS\nTEXT 416,6,1,1 2/2\nTEXT 12,42,1,2 12\"披萨\nPRINT 1\nCLS\n");
}

TEST(PrinterDecoder, PngShowsTheReceiptAndTheLabel) {
  pos::test::TempDir dir;
  vprinter::Transcript receipt =
      vprinter::Decode(InitPrinter() + PrintLine(true, true, 1, ToPrinterText("宫保鸡丁")) + PrintQrCode("E1") + CutPaper());
  vprinter::Transcript label = vprinter::Decode(pos::tspl::LabelSetup(40, 30, 1) +
                                                pos::tspl::LabelText(12, 6, 1, 1, ToPrinterText("外卖 #3")) +
                                                pos::tspl::LabelPrint());
  const std::string receiptPng = dir.path() + "/receipt.png";
  const std::string labelPng = dir.path() + "/label.png";
  ASSERT_TRUE(vprinter::RenderPng(receipt.documents.at(0), receiptPng));
  ASSERT_TRUE(vprinter::RenderPng(label.documents.at(0), labelPng));

  // Only the low byte of each 32-bit Cairo pixel is tested. That lone channel stands for darkness,
  // on the idea that black ink drawn on white is dark in every channel.
  auto darkPixels = [](const std::string& path, int* w, int* h) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    *w = cairo_image_surface_get_width(s);
    *h = cairo_image_surface_get_height(s);
    // The surface must be flushed before its pixel memory is read directly.
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // Rows are addressed by stride, because rows may be padded beyond width times four bytes.
    const int stride = cairo_image_surface_get_stride(s);
    int dark = 0;
    for (int y = 0; y < *h; ++y)
      for (int x = 0; x < *w; ++x)
        if ((reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFF) < 0x40) ++dark;
    cairo_surface_destroy(s);
    return dark;
  };
  int w = 0, h = 0;
  // The thresholds only prove that something was drawn; they do not pin down the exact pixels.
  EXPECT_GT(darkPixels(receiptPng, &w, &h), 500);  // text and a QR symbol were drawn
  EXPECT_EQ(w, 576);
  EXPECT_GT(darkPixels(labelPng, &w, &h), 50);
  // The height follows the same way: 30 mm at 8 dots per mm gives 240.
  EXPECT_EQ(w, 320);  // 40 mm at 8 dots per mm
  EXPECT_EQ(h, 240);
}

}  // namespace
