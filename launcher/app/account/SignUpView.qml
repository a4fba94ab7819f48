import QtQuick
import Velkorand.Launcher

// The sign-up wizard: the progress pips and one step at a time (invite, account, password,
// e-mailed code, authenticator, its code, recovery codes, done, and the resume, enrolment and
// dead-end steps). Everything comes from the sign-up view model; the view itself moves the focus
// when the step or the focus number changes, copies the key and the codes, saves the codes and
// clears copied secrets from the clipboard when the model asks.
OctBorder {
    id: view

    required property SignUpViewModel model
    required property CodesActions codes
    // What the focus rules last acted on; forgotten while the wizard is hidden, so opening it
    // again moves the focus again.
    property int lastFocus: 0
    property int lastStep: 0
    property bool codesWereShown: false

    panel: true
    leftPadding: 20
    topPadding: 12
    rightPadding: 20
    bottomPadding: 12

    function boxFor(number) {
        return number === 1 ? inviteBox : number === 2 ? usernameBox : number === 3 ? passwordBox
             : number === 4 ? emailCodeBox : number === 5 ? authenticatorCodeBox : number === 6 ? resumeEmailBox
             : number === 7 ? resumeCodeBox : number === 8 ? enrolmentCodeBox : null
    }
    function followStep() {
        if (view.model === null || !view.visible) return
        const n = view.model.StepNumber
        if (n === view.lastStep) return
        view.lastStep = n
        const target = n === 5 ? scannedNext : n === 7 ? (view.model.ShowsCodes ? savedBox : revealCodes)
                     : n === 8 ? installTheGame : null
        if (target !== null) FocusMove.post(target)
    }
    function followCodes() {
        if (view.model === null || !view.visible) return
        const shown = view.model.IsRecoveryCodes && view.model.ShowsCodes
        if (shown && !view.codesWereShown) FocusMove.post(savedBox)
        view.codesWereShown = shown
    }
    function followFocus() {
        if (view.model === null || !view.visible) return
        const f = view.model.Focus
        if (f === view.lastFocus) return
        view.lastFocus = f
        const box = view.boxFor(f)
        if (box !== null) FocusMove.post(box)
    }
    function copy(text, done) {
        const model = view.model
        const note = view.codes.copy(text, done)
        if (note === null || note === undefined) return
        if (!note.IsProblem) model.CopiedText = text
        model.ShowNote(note.Text, note.IsProblem)
    }
    function codesText() {
        const lines = view.model.RecoveryCodes
        let text = ""
        for (let i = 0; i < lines.length; ++i) text += (i > 0 ? "\n" : "") + lines[i].Code
        return text
    }
    function saveCodes() {
        const model = view.model
        view.codes.save(model.RecoveryCodesFile, function (text, isProblem) {
            if (text !== undefined) model.ShowNote(text, isProblem)
            // The dialog took the focus away; the keyboard goes on from the button that opened it.
            if (saveCodesButton.visible) FocusMove.post(saveCodesButton)
        })
    }

    onVisibleChanged: {
        if (!view.visible) {
            view.lastFocus = 0
            view.lastStep = 0
            view.codesWereShown = false
        } else {
            view.followStep()
            view.followCodes()
            view.followFocus()
        }
    }
    // A copied secret that must leave the clipboard if the clipboard still holds it.
    function clearClipboard(text) { view.codes.clearIfHolds(text) }
    // The model followed; a new model takes the handlers over from the old one.
    property var followed: null
    function follow() {
        if (view.followed === view.model) return
        if (view.followed !== null) {
            view.followed.StepNumberChanged.disconnect(view.followStep)
            view.followed.ShowsCodesChanged.disconnect(view.followCodes)
            view.followed.FocusChanged.disconnect(view.followFocus)
            view.followed.ClearClipboardRaised.disconnect(view.clearClipboard)
        }
        view.followed = view.model
        if (view.model !== null) {
            view.model.StepNumberChanged.connect(view.followStep)
            view.model.ShowsCodesChanged.connect(view.followCodes)
            view.model.FocusChanged.connect(view.followFocus)
            view.model.ClearClipboardRaised.connect(view.clearClipboard)
        }
    }
    onModelChanged: view.follow()
    Component.onCompleted: {
        view.follow()
        view.followStep()
        view.followCodes()
        view.followFocus()
    }

    LinesOverFooter {

        AccountSteps {
            objectName: "SignUpSteps"

            Row {
                objectName: "SignUpPips"
                spacing: 4
                visible: view.model.ShowsSteps
                Accessible.name: view.model.StepText
                Repeater {
                    model: view.model.Steps
                    delegate: Rectangle {
                        required property var modelData
                        width: 24
                        height: 24
                        color: modelData.Done ? Theme.AccentFill : Theme.PipBacking
                        border.color: modelData.Done || modelData.Current ? Theme.Accent : Theme.Outline
                        border.width: modelData.Current ? 3 : 1
                        HudText {
                            anchors.centerIn: parent
                            font.pixelSize: 13
                            foreground: parent.modelData.ToDo ? Theme.Dim : Theme.Lit
                            text: parent.modelData.Number
                        }
                    }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsInvite
                AccountHeading { glyph: AccountIcons.Ticket; text: "Invite code" }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Invite code" }
                    AccountTextBox { id: inviteBox; objectName: "InviteBox"; width: parent.width; mono: true; text: view.model.Invite; onTextEdited: view.model.Invite = text }
                }
                Item {
                    implicitHeight: finishSigningUp.implicitHeight
                    AccountLink {
                        id: finishSigningUp
                        objectName: "FinishSigningUp"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Started already? Finish signing up"
                        command: view.model.StartResume
                        enabled: view.model.NotBusy
                    }
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; Accessible.name: "Back to sign in"; command: view.model.Leave; enabled: view.model.NotBusy }
                    forward: AccountButton { glyph: AccountIcons.Forward; text: "Next"; command: view.model.Next; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsAccount
                AccountHeading { glyph: AccountIcons.Person; text: "Your account" }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Username" }
                    AccountTextBox {
                        id: usernameBox
                        objectName: "UsernameBox"
                        width: parent.width
                        placeholderText: "The name other players see"
                        Accessible.description: "The name other players see"
                        text: view.model.Username
                        onTextEdited: view.model.Username = text
                    }
                }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Email" }
                    AccountTextBox { width: parent.width; text: view.model.Email; onTextEdited: view.model.Email = text }
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; command: view.model.BackToInvite; enabled: view.model.NotBusy }
                    forward: AccountButton { glyph: AccountIcons.Forward; text: "Next"; command: view.model.NextToPassword; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsPassword
                AccountHeading { glyph: AccountIcons.Lock; text: "Choose a password" }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Password" }
                    AccountTextBox { id: passwordBox; objectName: "PasswordBox"; width: parent.width; echoMode: TextInput.Password; passwordCharacter: "\u2022"; text: view.model.Password; onTextEdited: view.model.Password = text }
                }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Password again" }
                    AccountTextBox { width: parent.width; echoMode: TextInput.Password; passwordCharacter: "\u2022"; text: view.model.PasswordAgain; onTextEdited: view.model.PasswordAgain = text }
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; command: view.model.BackToNames; enabled: view.model.NotBusy }
                    forward: AccountButton { glyph: AccountIcons.Mail; text: "Send the email code"; command: view.model.CreateAccount; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsEmailCode
                AccountHeading { glyph: AccountIcons.Mail; text: "Check your email" }
                HudText { dim: true; wrapMode: Text.Wrap; text: view.model.EmailLine }
                Item {
                    implicitHeight: emailCodeBox.implicitHeight
                    CodeBox { id: emailCodeBox; objectName: "EmailCodeBox"; ruled: true; maximumLength: 9; text: view.model.EmailCode; onTextEdited: view.model.EmailCode = text }
                }
                AccountLink { text: "Send a new code"; command: view.model.SendNewCode; enabled: view.model.NotBusy }
                StepFooter {
                    back: AccountLink { text: "Finish later"; command: view.model.Leave; enabled: view.model.NotBusy }
                    forward: AccountButton { glyph: AccountIcons.Forward; text: "Next"; command: view.model.VerifyEmail; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsAuthenticator
                AccountHeading { glyph: AccountIcons.Device; text: "Add an authenticator" }
                HudText { dim: true; wrapMode: Text.Wrap; visible: view.model.IsEnrol; text: "Your authenticator was reset: your old codes no longer work." }
                QrBeside {
                    objectName: "QrAndSecret"
                    visible: view.model.HasSecret
                    QrView {
                        objectName: "Qr"
                        maximumWidth: 150
                        maximumHeight: 150
                        text: view.model.OtpauthUri
                        dark: Theme.PlateSolid
                        light: Theme.Lit
                    }
                    Column {
                        spacing: 6
                        HudText { label: true; width: Math.min(parent.width, 240); wrapMode: Text.Wrap; text: "CAN'T SCAN? TYPE THIS" }
                        TextEdit {
                            objectName: "TotpSecret"
                            width: Math.min(parent.width, 240)
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font.family: Theme.monoFamily
                            font.pixelSize: 16
                            color: Theme.Lit
                            text: view.model.SecretGrouped
                        }
                        AccountButton { inline: true; glyph: AccountIcons.Copy; text: "Copy"; onClicked: view.copy(view.model.Secret, "Copied the key.") }
                    }
                }
                Item {
                    implicitHeight: drawSecret.visible ? drawSecret.implicitHeight : 0
                    AccountButton { id: drawSecret; inline: true; glyph: AccountIcons.History; text: "Get the QR code again"; visible: view.model.NoSecret; command: view.model.DrawSecret; enabled: view.model.NotBusy }
                }
                StepFooter {
                    back: AccountLink { text: "Finish later"; command: view.model.Leave; enabled: view.model.NotBusy }
                    forward: AccountButton { id: scannedNext; objectName: "ScannedNext"; text: "Next"; glyph: AccountIcons.Forward; command: view.model.ScanDone; enabled: view.model.CanScanOn }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsAuthenticatorCode
                AccountHeading { glyph: AccountIcons.Device; text: "Authenticator code" }
                HudText { dim: true; wrapMode: Text.Wrap; text: "Type the 6 digits your authenticator app shows for Velkorand." }
                Item {
                    implicitHeight: authenticatorCodeBox.implicitHeight
                    CodeBox { id: authenticatorCodeBox; objectName: "AuthenticatorCodeBox"; ruled: true; maximumLength: 7; text: view.model.AuthenticatorCode; onTextEdited: view.model.AuthenticatorCode = text }
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; Accessible.name: "Back to the QR code"; command: view.model.BackToScan; enabled: view.model.NotBusy }
                    forward: AccountButton { text: "Confirm"; command: view.model.ConfirmAuthenticator; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                objectName: "RecoveryCodesStep"
                spacing: 2
                visible: view.model.IsRecoveryCodes
                AccountHeading { glyph: AccountIcons.Key; text: "Recovery codes" }
                AccountNoteLine { visible: view.model.ShowsReplacedNote; problem: true; iconSize: 20; text: view.model.ReplacedNote }
                AccountNoteLine {
                    visible: view.model.HidesCodes
                    problem: true
                    iconSize: 20
                    iconName: "SignUpRevealWarn"
                    text: "The launcher shows these codes only once: have somewhere to keep them before you reveal them."
                }
                Item {
                    implicitHeight: newCodes.visible ? newCodes.implicitHeight : 0
                    AccountButton { id: newCodes; inline: true; glyph: AccountIcons.History; text: "Get the codes"; visible: view.model.NoCodes; command: view.model.NewRecoveryCodes; enabled: view.model.NotBusy }
                }
                Item {
                    implicitHeight: codesBox.visible ? codesBox.implicitHeight + 2 : 0
                    Rectangle {
                        id: codesBox
                        objectName: "SignUpCodes"
                        y: 2
                        visible: view.model.ShowsCodes
                        color: Theme.PipBacking
                        width: codeColumns.implicitWidth + 32
                        implicitHeight: codeColumns.implicitHeight + 20
                        CodeColumns {
                            id: codeColumns
                            x: 16
                            y: 10
                            width: implicitWidth
                            height: implicitHeight
                            availableWidth: codesBox.parent.width - 32
                            Repeater {
                                model: view.model.RecoveryCodes
                                delegate: Row {
                                    required property var modelData
                                    spacing: 10
                                    HudText { dim: true; anchors.verticalCenter: parent.verticalCenter; text: parent.modelData.Number }
                                    TextEdit {
                                        objectName: "SignUpRecoveryCode"
                                        readOnly: true
                                        selectByMouse: true
                                        textFormat: TextEdit.PlainText
                                        font.family: Theme.monoFamily
                                        font.weight: 600
                                        color: Theme.Lit
                                        text: parent.modelData.Code
                                    }
                                }
                            }
                        }
                    }
                }
                Row {
                    objectName: "SignUpCodeActions"
                    spacing: 12
                    topPadding: 8
                    visible: view.model.ShowsCodes
                    AccountButton { objectName: "SignUpCopyCodes"; inline: true; glyph: AccountIcons.Copy; text: "Copy all"; Accessible.name: "Copy all"; onClicked: view.copy(view.codesText(), "Copied the ten codes.") }
                    AccountButton { id: saveCodesButton; objectName: "SignUpSaveCodes"; inline: true; glyph: AccountIcons.Save; text: "Save as file"; Accessible.name: "Save as file"; onClicked: view.saveCodes() }
                }
                HudCheckBox { objectName: "RememberBox"; topPadding: 6; visible: view.model.ShowsCodes; text: "Remember me"; checked: view.model.Remember; onToggled: view.model.Remember = checked }
                HudCheckBox { id: savedBox; objectName: "SavedBox"; visible: view.model.ShowsCodes; text: "I've saved my recovery codes somewhere safe"; checked: view.model.Saved; onToggled: view.model.Saved = checked }
                StepFooter {
                    visible: view.model.HidesCodes
                    back: AccountLink { text: "Finish later"; command: view.model.Leave; enabled: view.model.NotBusy }
                    forward: AccountButton { id: revealCodes; objectName: "RevealSignUpCodes"; glyph: AccountIcons.Key; text: "Reveal codes"; Accessible.name: "Reveal codes"; command: view.model.RevealCodes; enabled: view.model.NotBusy }
                }
                StepFooter {
                    visible: !view.model.HidesCodes
                    back: AccountLink { text: "Finish later"; command: view.model.Leave; enabled: view.model.NotBusy }
                    forward: AccountButton { objectName: "FinishSignUp"; glyph: AccountIcons.Forward; text: "Finish"; command: view.model.Finish; enabled: view.model.CanFinish }
                }
            }

            StepStack {
                objectName: "DoneStep"
                spacing: 6
                visible: view.model.IsDone
                HudText { objectName: "DoneLine"; wrapMode: Text.Wrap; font.pixelSize: 19; font.letterSpacing: 1.2; foreground: Theme.Lit; text: view.model.DoneLine }
                StepFooter {
                    forward: AccountButton { id: installTheGame; objectName: "InstallTheGame"; glyph: Icons.Download; text: "Install the game"; command: view.model.GoOn }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsResume
                AccountHeading { glyph: AccountIcons.History; text: "Finish signing up" }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Email address" }
                    AccountTextBox { id: resumeEmailBox; objectName: "ResumeEmailBox"; width: parent.width; text: view.model.Email; onTextEdited: view.model.Email = text }
                    Item {
                        objectName: "ResumeAddressLine"
                        width: parent.width
                        visible: view.model.HasAddressMessage
                        implicitHeight: Math.max(16, resumeAddress.implicitHeight)
                        Icon { id: resumeIcon; width: 16; height: 16; path: AccountIcons.Warning; foreground: Theme.ThreatReadout }
                        HudText { id: resumeAddress; x: resumeIcon.width + 8; width: parent.width - x; wrapMode: Text.Wrap; font.pixelSize: 14; foreground: Theme.ThreatReadout; text: view.model.AddressMessage }
                    }
                }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Password" }
                    AccountTextBox { width: parent.width; echoMode: TextInput.Password; passwordCharacter: "\u2022"; text: view.model.Password; onTextEdited: view.model.Password = text }
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; command: view.model.Leave; enabled: view.model.NotBusy }
                    forward: AccountButton { glyph: AccountIcons.Forward; text: "Continue"; command: view.model.Resume; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsResumeCode
                AccountHeading { glyph: view.model.ResumeCodeIsEmail ? AccountIcons.Mail : AccountIcons.Device; text: "Confirm it's you" }
                HudText { dim: true; wrapMode: Text.Wrap; text: view.model.ResumeCodeLine }
                Item {
                    implicitHeight: resumeCodeBox.implicitHeight
                    CodeBox { id: resumeCodeBox; objectName: "ResumeCodeBox"; ruled: true; maximumLength: 9; slots: view.model.ResumeSlots; text: view.model.ResumeCode; onTextEdited: view.model.ResumeCode = text }
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; command: view.model.Leave; enabled: view.model.NotBusy }
                    forward: AccountButton { text: "Continue"; command: view.model.ConfirmResume; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsEnrolmentCode
                AccountHeading { glyph: AccountIcons.Key; text: "New authenticator needed" }
                HudText { dim: true; wrapMode: Text.Wrap; text: "Your authenticator was reset. Enter the enrolment code you were given to set up a new one." }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Enrolment code" }
                    AccountTextBox { id: enrolmentCodeBox; objectName: "EnrolmentCodeBox"; width: parent.width; mono: true; placeholderText: "ABCD-EFGH-JKLM-NPQR"; text: view.model.EnrolmentCode; onTextEdited: view.model.EnrolmentCode = text }
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; command: view.model.Leave; enabled: view.model.NotBusy }
                    forward: AccountButton { text: "Continue"; command: view.model.Enrol; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsExpired
                AccountHeading { glyph: AccountIcons.Clock; text: "Sign-in expired" }
                HudText { wrapMode: Text.Wrap; foreground: Theme.Hud; text: "This sign-in has expired. Start again with your password." }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Start again"; command: view.model.Leave }
                }
            }

            StepStack {
                objectName: "InvalidStep"
                spacing: 6
                visible: view.model.IsInvalid
                AccountHeading { glyph: AccountIcons.Warning; foreground: Theme.ThreatReadout; text: "Sign-up not found" }
                HudText {
                    wrapMode: Text.Wrap
                    foreground: Theme.Hud
                    text: "This sign-up has ended or can't be found. Started it in the last 24 hours? Finish signing up. A used invite can't start another. Just finished? Sign in."
                }
                AccountLink { text: "Create an account"; command: view.model.StartSignUp }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; Accessible.name: "Back to sign in"; command: view.model.Leave }
                    forward: AccountButton { glyph: AccountIcons.History; text: "Finish signing up"; command: view.model.StartResume }
                }
            }

            StepStack {
                spacing: 6
                visible: view.model.IsResumed
                AccountHeading { glyph: AccountIcons.History; text: "Continued elsewhere" }
                HudText { wrapMode: Text.Wrap; foreground: Theme.Hud; text: "This sign-up was continued in another window." }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; Accessible.name: "Back to sign in"; command: view.model.Leave }
                    forward: AccountButton { objectName: "CarryOnHere"; glyph: AccountIcons.History; text: "Carry on here"; command: view.model.StartResume }
                }
            }
        }

        AccountLines {
            objectName: "SignUpLines"
            prefix: "SignUp"
            message: view.model.Message
            hasMessage: view.model.HasMessage
            note: view.model.Note
            hasNote: view.model.HasNote
            busy: view.model.Busy
        }
    }
}
