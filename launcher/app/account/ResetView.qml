import QtQuick
import Velkorand.Launcher

// The password-reset screen: the account's e-mail address, the e-mailed code, the new password
// twice, then the authenticator's code or a recovery code. Everything comes from the reset view
// model; the view itself only moves the focus to the box of the current step.
OctBorder {
    id: view

    required property ResetViewModel model
    // The Focus number last acted on; forgotten while the screen is hidden, so every opening
    // focuses the e-mail box again.
    property int lastFocus: 0

    panel: true
    leftPadding: 20
    topPadding: 12
    rightPadding: 20
    bottomPadding: 12

    function boxFor(number) {
        return number === 1 ? emailBox : number === 2 ? codeBox : number === 3 ? newPasswordBox
             : number === 4 ? totpBox : number === 5 ? recoveryBox : null
    }
    function followFocus() {
        if (view.model === null || !view.visible) return
        const number = view.model.Focus
        if (number === view.lastFocus) return
        view.lastFocus = number
        const box = view.boxFor(number)
        if (box !== null) FocusMove.post(box)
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
            objectName: "ResetSteps"

            StepStack {
                objectName: "EmailStep"
                spacing: 6
                visible: view.model.IsEmail
                AccountHeading { glyph: AccountIcons.Key; text: "Reset your password" }
                HudText { dim: true; wrapMode: Text.Wrap; text: "Enter your account's email address. We'll email it a code." }
                Column {
                    spacing: 2
                    HudText { label: true; text: "Email address" }
                    AccountTextBox {
                        id: emailBox
                        objectName: "EmailBox"
                        width: parent.width
                        Accessible.name: "Email address"
                        text: view.model.Email
                        onTextEdited: view.model.Email = text
                    }
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back to sign in"; Accessible.name: "Back to sign in"; command: view.model.Leave; enabled: view.model.NotBusy }
                    forward: AccountButton { glyph: AccountIcons.Mail; text: "Send the code"; Accessible.name: "Send the code"; command: view.model.SendCode; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                objectName: "CodeStep"
                spacing: 6
                visible: view.model.IsCode
                AccountHeading { glyph: AccountIcons.Mail; text: "Check your email" }
                HudText { dim: true; wrapMode: Text.Wrap; text: view.model.SentLine }
                Column {
                    spacing: 2
                    CodeBox {
                        id: codeBox
                        objectName: "CodeBox"
                        ruled: true
                        maximumLength: 9
                        Accessible.name: "Code from the email"
                        text: view.model.Code
                        onTextEdited: view.model.Code = text
                    }
                    AccountLink { text: "Send a new code"; command: view.model.SendNewCode; enabled: view.model.NotBusy }
                }
                AccountLink { text: "Back to sign in"; command: view.model.Leave; enabled: view.model.NotBusy }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; Accessible.name: "Back to the email address"; command: view.model.Back; enabled: view.model.NotBusy }
                    forward: AccountButton { glyph: AccountIcons.Forward; text: "Next"; Accessible.name: "Next"; command: view.model.Next; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                objectName: "PasswordStep"
                spacing: 6
                visible: view.model.IsNewPassword
                AccountHeading { glyph: AccountIcons.Key; text: "Choose a new password" }
                Column {
                    spacing: 2
                    HudText { label: true; text: "New password" }
                    AccountTextBox {
                        id: newPasswordBox
                        objectName: "NewPasswordBox"
                        width: parent.width
                        echoMode: TextInput.Password
                        passwordCharacter: "\u2022"
                        Accessible.name: "New password"
                        text: view.model.Password
                        onTextEdited: view.model.Password = text
                    }
                }
                Column {
                    spacing: 2
                    HudText { label: true; text: "New password again" }
                    AccountTextBox {
                        width: parent.width
                        echoMode: TextInput.Password
                        passwordCharacter: "\u2022"
                        Accessible.name: "New password again"
                        text: view.model.PasswordAgain
                        onTextEdited: view.model.PasswordAgain = text
                    }
                }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; Accessible.name: "Back to the emailed code"; command: view.model.Back; enabled: view.model.NotBusy }
                    forward: AccountButton { glyph: AccountIcons.Forward; text: "Next"; Accessible.name: "Next"; command: view.model.NextToFactor; enabled: view.model.NotBusy }
                }
            }

            StepStack {
                objectName: "FactorStep"
                spacing: 6
                visible: view.model.IsFactor
                AccountHeading { glyph: AccountIcons.Device; text: "Confirm it's you" }
                Column {
                    spacing: 3
                    visible: view.model.UsesApp
                    HudText { label: true; text: "Authenticator code" }
                    CodeBox {
                        id: totpBox
                        objectName: "TotpBox"
                        ruled: true
                        maximumLength: 7
                        Accessible.name: "Authenticator code"
                        text: view.model.TotpCode
                        onTextEdited: view.model.TotpCode = text
                    }
                    AccountLink {
                        width: parent.width
                        text: "Lost your phone? Use a recovery code"
                        Accessible.name: "Lost your phone? Use a recovery code"
                        command: view.model.UseRecovery
                        enabled: view.model.NotBusy
                    }
                }
                Column {
                    spacing: 3
                    visible: view.model.UsesRecovery
                    HudText { label: true; text: "Recovery code" }
                    AccountTextBox {
                        id: recoveryBox
                        objectName: "RecoveryBox"
                        width: parent.width
                        mono: true
                        placeholderText: "ABCD-EFGH-JKLM-NPQR"
                        Accessible.name: "Recovery code"
                        text: view.model.RecoveryCode
                        onTextEdited: view.model.RecoveryCode = text
                    }
                    AccountLink { text: "Use the authenticator instead"; command: view.model.UseApp; enabled: view.model.NotBusy }
                }
                HudText { dim: true; font.pixelSize: 15; wrapMode: Text.Wrap; text: "A reset signs out every device." }
                StepFooter {
                    back: AccountButton { glyph: AccountIcons.Back; text: "Back"; Accessible.name: "Back to the new password"; command: view.model.Back; enabled: view.model.NotBusy }
                    forward: AccountButton { text: "Reset password"; Accessible.name: "Reset password"; command: view.model.Confirm; enabled: view.model.NotBusy }
                }
            }
        }

        AccountLines {
            objectName: "ResetLines"
            prefix: "Reset"
            message: view.model.Message
            hasMessage: view.model.HasMessage
            note: view.model.Note
            hasNote: view.model.HasNote
            busy: view.model.Busy
        }
    }
}
