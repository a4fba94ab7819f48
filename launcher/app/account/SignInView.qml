import QtQuick
import Velkorand.Launcher

// The sign-in screen: the e-mail address and password, then the authenticator's code or a
// recovery code, the two dead ends (an expired challenge, a paused account) and the links to
// the wizard, the reset and the website's account page. Everything comes from the account view
// model; the view itself only moves the focus to the box the model names and opens the website.
OctBorder {
    id: view

    required property AccountViewModel model
    // Opens an address and answers whether some application took it (none: the desktop's
    // browser), and takes the view's log lines (none: standard output).
    property var opener: null
    property var logger: null
    // The Focus number last acted on; forgotten while the screen is hidden, so coming back to
    // it focuses its box again.
    property int lastFocus: 0

    panel: true
    leftPadding: 20
    topPadding: 12
    rightPadding: 20
    bottomPadding: 12

    function boxFor(number) {
        return number === 1 ? usernameBox : number === 2 ? codeBox : number === 3 ? recoveryBox : null
    }
    function followFocus() {
        if (view.model === null || !view.visible) return
        const number = view.model.Focus
        if (number === view.lastFocus) return
        view.lastFocus = number
        const box = view.boxFor(number)
        if (box !== null) FocusMove.post(box)
    }
    function openUri(address) {
        return view.opener !== null ? view.opener.call(null, address) : Qt.openUrlExternally(address)
    }
    function log(line) {
        if (view.logger !== null) view.logger.call(null, line)
        else console.log(line)
    }
    function openWebsite() {
        if (view.model === null) return
        const address = view.model.WebsiteLink
        try {
            if (!view.openUri(address)) view.log("[ACCOUNT] couldn't open " + address + ": no browser took it")
        } catch (error) {
            view.log("[ACCOUNT] couldn't open " + address + ": " + (error && error.name ? error.name : "Error"))
        }
    }

    onVisibleChanged: {
        if (!view.visible) view.lastFocus = 0
        else view.followFocus()
    }
    // The model followed; a new model takes the handlers over from the old one.
    property var followed: null
    function follow() {
        if (view.followed === view.model) return
        if (view.followed !== null) {
            view.followed.FocusChanged.disconnect(view.followFocus)
        }
        view.followed = view.model
        if (view.model !== null) {
            view.model.FocusChanged.connect(view.followFocus)
        }
    }
    onModelChanged: view.follow()
    Component.onCompleted: {
        view.follow()
        view.followFocus()
    }

    LinesOverFooter {

        AccountSteps {
            objectName: "SignInSteps"

            HudText {
                dim: true
                visible: view.model.IsRestoring
                text: "Signing in…"
            }

            StepStack {
                objectName: "PasswordStep"
                spacing: 6
                visible: view.model.IsPassword
                AccountHeading { glyph: AccountIcons.Person; text: "Sign in" }
                AccountLink {
                    objectName: "WebsiteLink"
                    visible: view.model.ShowsWebsiteLink
                    Accessible.name: "Open the website's account page"
                    property string toolTip: view.model.WebsiteLink
                    HudToolTip { objectName: "WebsiteLinkTip"; text: view.model.WebsiteLink }
                    text: "Keep this account: sign in at " + view.model.WebsiteLink.replace(/^https:\/\//, "").replace(/\/account\/?$/, "") + "/account"
                    onClicked: view.openWebsite()
                }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Email address" }
                    AccountTextBox {
                        id: usernameBox
                        objectName: "UsernameBox"
                        width: parent.width
                        text: view.model.Username
                        onTextEdited: view.model.Username = text
                    }
                    Item {
                        objectName: "AddressLine"
                        width: parent.width
                        visible: view.model.HasAddressMessage
                        implicitHeight: Math.max(16, addressText.implicitHeight)
                        Icon { id: addressIcon; width: 16; height: 16; path: AccountIcons.Warning; foreground: Theme.ThreatReadout }
                        HudText {
                            id: addressText
                            x: addressIcon.width + 8
                            width: parent.width - x
                            text: view.model.AddressMessage
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            foreground: Theme.ThreatReadout
                        }
                    }
                }
                Column {
                    spacing: 2
                    Item {
                        width: parent.width
                        implicitHeight: Math.max(passwordLabel.implicitHeight, forgot.implicitHeight)
                        HudText { id: passwordLabel; label: true; text: "Password"; anchors.bottom: parent.bottom }
                        AccountLink {
                            id: forgot
                            objectName: "ForgotPassword"
                            anchors.right: parent.right
                            topPadding: 0
                            bottomPadding: 0
                            wraps: false
                            text: "Forgot password?"
                            command: view.model.OpenReset
                            enabled: view.model.NotBusy
                        }
                    }
                    AccountTextBox {
                        width: parent.width
                        echoMode: TextInput.Password
                        passwordCharacter: "\u2022"
                        text: view.model.Password
                        onTextEdited: view.model.Password = text
                    }
                }
                HudCheckBox {
                    objectName: "RememberMeBox"
                    implicitHeight: Math.max(24, implicitContentHeight + topPadding + bottomPadding)
                    text: "Remember me on this computer"
                    checked: view.model.RememberMe
                    onToggled: view.model.RememberMe = checked
                }
                StepFooter {
                    backTakesEsc: false
                    backWraps: true
                    back: AccountLink {
                        objectName: "CreateAccountLink"
                        text: "Have an invite? Create an account"
                        pixelSize: 14
                        rightPadding2: 6
                        command: view.model.OpenSignUp
                        enabled: view.model.NotBusy
                    }
                    forward: AccountButton {
                        glyph: AccountIcons.Forward
                        text: "Continue"
                        command: view.model.Continue
                        enabled: view.model.NotBusy
                    }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsCode
                AccountHeading { glyph: AccountIcons.Device; text: "Authenticator code" }
                HudText { dim: true; wrapMode: Text.Wrap; text: "Enter the 6 digits your authenticator app shows for Velkorand." }
                Item {
                    implicitHeight: codeBox.implicitHeight
                    CodeBox {
                        id: codeBox
                        objectName: "CodeBox"
                        ruled: true
                        maximumLength: 7
                        text: view.model.Code
                        onTextEdited: view.model.Code = text
                    }
                }
                AccountLink {
                    text: "Lost your phone? Use a recovery code"
                    Accessible.name: "Lost your phone? Use a recovery code"
                    command: view.model.UseRecovery
                    enabled: view.model.NotBusy
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; command: view.model.StartAgain; enabled: view.model.NotBusy }
                    forward: AccountButton { text: "Sign in"; command: view.model.SignInWithCode; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsRecovery
                AccountHeading { glyph: AccountIcons.Key; text: "Recovery code" }
                HudText { dim: true; wrapMode: Text.Wrap; text: "Each of your 10 recovery codes works once." }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Recovery code" }
                    AccountTextBox {
                        id: recoveryBox
                        objectName: "RecoveryBox"
                        width: parent.width
                        mono: true
                        placeholderText: "ABCD-EFGH-JKLM-NPQR"
                        text: view.model.RecoveryCode
                        onTextEdited: view.model.RecoveryCode = text
                    }
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Use the app instead"; command: view.model.UseApp; enabled: view.model.NotBusy }
                    forward: AccountButton { text: "Sign in"; command: view.model.SignInWithRecovery; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsExpired
                AccountHeading { glyph: AccountIcons.Clock; text: "Sign-in expired" }
                HudText { wrapMode: Text.Wrap; foreground: Theme.Hud; text: "This sign-in has expired. Start again with your password." }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Start again"; command: view.model.StartAgain }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsLocked
                AccountHeading { glyph: AccountIcons.Lock; text: "Too many tries"; foreground: Theme.ThreatReadout; textColor: Theme.ThreatReadout }
                HudText {
                    wrapMode: Text.Wrap
                    foreground: Theme.Hud
                    text: "Signing in is paused for this account or this network. A locked account unlocks at the end of the hour."
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; command: view.model.StartAgain }
                }
            }
        }

        AccountLines {
            objectName: "SignInLines"
            prefix: "SignIn"
            message: view.model.Message
            hasMessage: view.model.HasMessage
            note: view.model.Note
            hasNote: view.model.HasNote
            busy: view.model.Busy
        }
    }
}
