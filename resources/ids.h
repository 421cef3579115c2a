// One numbering for commands, windows, menus, bitmaps, icons, string
// resources and help panels. A command has the same identifier from a menu,
// a toolbar button or an accelerator.
#pragma once

namespace qm::id {

// Windows
inline constexpr int MainWindow = 10000;

// Error-log button bitmaps: no error, error, severe error since the last reset.
inline constexpr int BitmapNoError = 10080;
inline constexpr int BitmapError = 10081;
inline constexpr int BitmapSevereError = 10082;

// Status area fields of the main window.
inline constexpr int CountField = 10236;
inline constexpr int MessageField = 10237;
inline constexpr int QueueField = 10238;

// Tree entry icons.
inline constexpr int IconThreadRead = 10389;
inline constexpr int IconThreadUnread = 10390;
inline constexpr int IconThreadOpenRead = 10392;
inline constexpr int IconThreadOpenUnread = 10393;
inline constexpr int IconMessageRead = 10394;
inline constexpr int IconMessageUnread = 10395;
inline constexpr int IconDigestRead = 10396;
inline constexpr int IconDigestUnread = 10397;

// Windows, panes and menus.
inline constexpr int MessageWindowMenu = 10006;       // message window, with navigation
inline constexpr int MessageWindowMenuReduced = 10007; // without the View submenus and Delete thread
inline constexpr int ComposeWindowMenu = 10008;
inline constexpr int DetailSplit = 10002;
inline constexpr int MessagePane = 10011;
inline constexpr int Toolbar = 10012;
inline constexpr int TreePane = 10014;
inline constexpr int DetailPane = 10015;
inline constexpr int StringIcon = 10144;

// Main window commands.
inline constexpr int CmdOpenMergeFile = 10084;
inline constexpr int CmdOpenDirectory = 10085;
inline constexpr int CmdDigestInformation = 10086;
inline constexpr int CmdMergeDirectory = 10087;
inline constexpr int MenuOpenShortcut = 10088;
inline constexpr int CmdClose = 10089;
inline constexpr int CmdCloseAndOpen = 10090;
inline constexpr int CmdSaveDigestAs = 10091;
inline constexpr int CmdPreferences = 10092;
inline constexpr int CmdExit = 10093;
inline constexpr int CmdCreate = 10095;
inline constexpr int CmdFollowup = 10096;
inline constexpr int CmdReply = 10097;
inline constexpr int CmdReplyAndFollowup = 10098;
inline constexpr int CmdForward = 10099;
inline constexpr int CmdSaveToFile = 10100;
inline constexpr int CmdAppendToFile = 10101;
inline constexpr int CmdOpenEntry = 10103;
inline constexpr int CmdNextArticle = 10104;
inline constexpr int CmdNextUnreadArticle = 10105;
inline constexpr int CmdNextThread = 10106;
inline constexpr int CmdNextUnreadThread = 10107;
inline constexpr int CmdExpandEntry = 10108;
inline constexpr int CmdCollapseEntry = 10109;
inline constexpr int CmdPreviousArticle = 10111;
inline constexpr int CmdPreviousUnreadArticle = 10112;
inline constexpr int CmdPreviousThread = 10113;
inline constexpr int CmdPreviousUnreadThread = 10114;
inline constexpr int CmdDeleteThread = 10115;
inline constexpr int CmdPrintMessage = 10116;
inline constexpr int CmdCloseWindow = 10118;
inline constexpr int MenuEdit = 10119;
inline constexpr int CmdCopy = 10121;
inline constexpr int CmdSelectAll = 10123;
inline constexpr int CmdRot13 = 10124;
inline constexpr int CmdDeHtml = 10125;
inline constexpr int CmdFind = 10126;
inline constexpr int CmdSaveWindowInfo = 10140;
inline constexpr int CmdAbout = 10142;
inline constexpr int CmdSendQueued = 10231;
inline constexpr int CmdViewQueue = 10232;
inline constexpr int CmdViewErrorLog = 10239;
inline constexpr int CmdPageSetup = 10298;
inline constexpr int CmdPrinterSetup = 10299;
inline constexpr int MenuPrint = 10301;
inline constexpr int CmdPrintThread = 10302;
inline constexpr int CmdPrintThreadFromThreadMenu = 10303;
inline constexpr int CmdExpandDigests = 10335;
inline constexpr int CmdUsingHelp = 10336;
inline constexpr int CmdKeysHelpPanel = 10361; // message and compose windows
inline constexpr int CmdMarkRead = 10398;
inline constexpr int CmdMarkUnread = 10399;
inline constexpr int CmdMarkThreadRead = 10400;
inline constexpr int CmdMarkThreadUnread = 10401;
inline constexpr int CmdExpireDatabase = 10406;
inline constexpr int ShortcutNone = 10407;
inline constexpr int ShortcutFirst = 10419;
inline constexpr int ShortcutLast = 11418;
inline constexpr int CmdHelpIndex = 32787;
inline constexpr int CmdGeneralHelp = 32788;
inline constexpr int CmdKeysHelp = 32786;

// Main window toolbar buttons (their commands are in the comments).
inline constexpr int ButtonPreferences = 10230;   // 10092
inline constexpr int ButtonExpand = 10025;        // 10025: expand the whole tree
inline constexpr int ButtonCollapse = 10026;      // 10026: collapse the whole tree
inline constexpr int ButtonCreate = 10027;        // 10095
inline constexpr int ButtonFollowup = 10028;      // 10096
inline constexpr int ButtonReply = 10029;         // 10097
inline constexpr int ButtonForward = 10030;       // 10099
inline constexpr int ButtonSave = 10031;          // 10100
inline constexpr int ButtonPrint = 10032;         // 10032: thread or message
inline constexpr int ButtonCopy = 10033;          // 10121

// Message and compose window toolbar buttons.
inline constexpr int MsgButtonFollowup = 10034;
inline constexpr int MsgButtonReply = 10035;
inline constexpr int MsgButtonForward = 10036;
inline constexpr int MsgButtonCreate = 10037;
inline constexpr int MsgButtonPrev = 10041;
inline constexpr int MsgButtonNext = 10042;
inline constexpr int MsgButtonPrevThread = 10043;
inline constexpr int MsgButtonNextThread = 10044;
inline constexpr int MsgButtonSend = 10045;
inline constexpr int MsgButtonSave = 10046;
inline constexpr int MsgButtonExternalEdit = 10047;
inline constexpr int MsgButtonPrint = 10048;
inline constexpr int MsgButtonCut = 10049;
inline constexpr int MsgButtonCopy = 10050;
inline constexpr int MsgButtonPaste = 10051;

// Help panels.
inline constexpr int HelpPanelTree = 10014;
inline constexpr int HelpPanelDetail = 10015;
inline constexpr int HelpPanelKeys = 10361;
inline constexpr int HelpPanelFind = 10410;
inline constexpr int HelpPanelDigestInformation = 10411;
inline constexpr int HelpPanelFileFilter = 10412;
inline constexpr int HelpPanelPrintingOptions = 10413;
inline constexpr int HelpPanelPageSetup = 10414;
inline constexpr int HelpPanelPrint = 10415;

// Help table.
inline constexpr int HelpTable = 10337;

// Message and compose windows: controls, the compose menu's commands, and
// the small toolbar bitmaps, numbered from 10065 in the order 10045-10051,
// 10034-10037, 10041-10044 (the large bitmap of a button has its id).
inline constexpr int MsgButtonCopyAlt = 10038; // copy, as 10050
inline constexpr int CmdPasteQuoted = 10052;
inline constexpr int CmdReflowText = 10053;
inline constexpr int SmallMsgBitmapFirst = 10065;
inline constexpr int CmdSend = 10148;
inline constexpr int CmdSaveComposed = 10149;
inline constexpr int CmdPrintComposed = 10151;
inline constexpr int CmdCloseComposed = 10152;
inline constexpr int CmdUndo = 10154;
inline constexpr int CmdCut = 10155;
inline constexpr int CmdCopyComposed = 10156;
inline constexpr int CmdPaste = 10157;
inline constexpr int CmdSelectAllComposed = 10159;
inline constexpr int ButtonDeleteAddress = 10208;
inline constexpr int AddressEntry = 10345;
inline constexpr int AddressList = 10346;
inline constexpr int SubjectField = 10347;
inline constexpr int MessageEditor = 10348;

} // namespace qm::id
