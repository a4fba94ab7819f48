import QtQuick
import Velkorand.Launcher

// The Devices page: a card asking to sign in, or the signed-in devices with the recovery-code
// card beside them, or the confirmation of signing out everywhere. Every action but copying and
// saving the codes is a command of the devices view model; copied codes leave the clipboard when
// the model asks, if the clipboard still holds them.
Column {
    id: view

    required property DevicesViewModel model
    required property CodesActions codes

    width: Math.min(760, parent ? parent.width : 760)
    spacing: 18

    function codesText() {
        const lines = view.model.RecoveryCodes
        let text = ""
        for (let i = 0; i < lines.length; ++i) text += (i > 0 ? "\n" : "") + lines[i].Code
        return text
    }
    function copyCodes() {
        const model = view.model
        const text = view.codesText()
        const note = view.codes.copy(text, "Copied the ten codes.")
        if (note === null || note === undefined) return
        if (!note.IsProblem) model.Copied = text
        model.ShowCodesNote(note.Text, note.IsProblem)
    }
    function saveCodes() {
        const model = view.model
        view.codes.save(model.RecoveryCodesFile, function (text, isProblem) {
            if (text !== undefined) model.ShowCodesNote(text, isProblem)
            // The dialog took the focus away; the keyboard goes on from the button that opened it.
            if (saveCodesButton.visible) FocusMove.post(saveCodesButton)
        })
    }

    // A copied secret that must leave the clipboard if the clipboard still holds it.
    function clearClipboard(text) { view.codes.clearIfHolds(text) }
    // The model followed; a new model takes the handlers over from the old one.
    property var followed: null
    function follow() {
        if (view.followed === view.model) return
        if (view.followed !== null) {
            view.followed.ClearClipboardRaised.disconnect(view.clearClipboard)
        }
        view.followed = view.model
        if (view.model !== null) {
            view.model.ClearClipboardRaised.connect(view.clearClipboard)
        }
    }
    onModelChanged: view.follow()
    Component.onCompleted: view.follow()

    OctBorder {
        panel: true
        width: view.width
        visible: view.model.NeedsSignIn
        Column {
            AccountStrip { width: parent.width; glyph: Icons.Devices; title: "DEVICES" }
            HudText {
                x: 18
                width: parent.width - 36
                topPadding: 16
                bottomPadding: 20
                dim: true
                wrapMode: Text.Wrap
                text: "Sign in on the Play page to see the devices signed in to your account."
            }
        }
    }

    OctBorder {
        panel: true
        width: view.width
        visible: view.model.ShowsCard
        Column {
            AccountStrip { width: parent.width; glyph: Icons.Devices; title: "SIGNED-IN DEVICES" }
            Column {
                x: 18
                width: parent.width - 36
                topPadding: 14
                bottomPadding: 18
                spacing: 12
                Row {
                    spacing: 10
                    visible: view.model.IsLoading
                    Icon { width: 16; height: 16; path: Icons.Refresh; foreground: Theme.Hud }
                    HudText { foreground: Theme.Hud; text: "Reading your devices…" }
                }
                HudText { width: parent.width; dim: true; wrapMode: Text.Wrap; visible: view.model.IsEmpty; text: "No device is signed in to your account." }
                Column {
                    width: parent.width
                    visible: view.model.ShowsList
                    Repeater {
                        model: view.model.Devices
                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            width: parent.width
                            implicitHeight: rowContent.implicitHeight + 20
                            color: "transparent"
                            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.Faint }
                            Item {
                                id: rowContent
                                y: 10
                                width: parent.width
                                implicitHeight: Math.max(28, texts.implicitHeight, signOut.implicitHeight)
                                Icon { id: deviceIcon; width: 28; height: 28; anchors.verticalCenter: parent.verticalCenter; path: Icons.Devices; foreground: Theme.Hud }
                                Column {
                                    id: texts
                                    x: deviceIcon.width + 14
                                    width: signOut.x - 12 - x
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 3
                                    Flow {
                                        width: parent.width
                                        HudText {
                                            objectName: "DeviceTitle"
                                            width: Math.min(implicitWidth, parent.width)
                                            rightPadding: 10
                                            text: row.modelData.Title
                                            font.weight: 700
                                            foreground: Theme.Lit
                                            wrapMode: Text.Wrap
                                        }
                                        Rectangle {
                                            visible: row.modelData.IsThis
                                            color: "transparent"
                                            border.color: Theme.Accent
                                            border.width: 1
                                            implicitWidth: badge.implicitWidth + 12
                                            implicitHeight: badge.implicitHeight + 2
                                            HudText { id: badge; x: 6; y: 1; text: "THIS ONE"; font.weight: 700; font.pixelSize: 12; font.letterSpacing: 1.5; foreground: Theme.Accent }
                                        }
                                    }
                                    HudText { width: parent.width; dim: true; font.pixelSize: 15; wrapMode: Text.Wrap; text: row.modelData.LastUsed }
                                }
                                OctButton {
                                    id: signOut
                                    objectName: "DeviceSignOut"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    leftPadding: 10
                                    rightPadding: 10
                                    topPadding: 8
                                    bottomPadding: 8
                                    command: row.modelData.SignOut
                                    enabled: row.modelData.Enabled
                                    Accessible.name: row.modelData.SignOutName
                                    property string toolTip: "Sign this device out"
                                    HudToolTip { objectName: "DeviceSignOutTip"; text: signOut.toolTip }
                                    contentItem: Icon { implicitWidth: 16; implicitHeight: 16; path: AccountIcons.SignOut; foreground: signOut.foreground }
                                }
                            }
                        }
                    }
                }
                AccountNoteLine { width: parent.width; visible: view.model.HasNote; text: view.model.Note }
                AccountNoteLine { width: parent.width; visible: view.model.HasProblem; problem: true; iconName: "DevicesWarn"; text: view.model.Problem }
                Flow {
                    width: parent.width
                    AccountButton {
                        objectName: "DevicesTryAgain"
                        inline: true
                        glyph: Icons.Refresh
                        text: "Try again"
                        command: view.model.TryAgain
                        visible: view.model.CanTryAgain
                    }
                    AccountButton {
                        objectName: "SignOutEverywhere"
                        inline: true
                        danger: true
                        glyph: AccountIcons.SignOut
                        text: "Sign out everywhere"
                        command: view.model.AskEverywhere
                        visible: view.model.ShowsList
                        enabled: view.model.NotBusy
                    }
                    spacing: 12
                }
            }
        }
    }

    OctBorder {
        objectName: "NewCodesPanel"
        panel: true
        width: view.width
        visible: view.model.ShowsCodesPanel
        Column {
            AccountStrip { width: parent.width; glyph: AccountIcons.Key; title: "RECOVERY CODES" }
            Column {
                x: 18
                width: parent.width - 36
                topPadding: 14
                bottomPadding: 18
                spacing: 12
                StepStack {
                    width: parent.width
                    spacing: 12
                    visible: view.model.AsksForCode
                    HudText {
                        dim: true
                        wrapMode: Text.Wrap
                        text: "Lost your recovery codes, or used some? Reveal a new set of ten with the 6 digits your authenticator app shows."
                    }
                    AccountNoteLine {
                        problem: true
                        iconSize: 20
                        iconName: "RevealWarn"
                        text: "New codes replace your old ones straight away, and the launcher shows them only once: have somewhere to keep them before you reveal them."
                    }
                    Item {
                        implicitHeight: recoveryCodeBox.implicitHeight
                        CodeBox {
                            id: recoveryCodeBox
                            objectName: "RecoveryCodeBox"
                            maximumLength: 7
                            Accessible.name: "Authenticator code"
                            text: view.model.RecoveryCode
                            onTextEdited: view.model.RecoveryCode = text
                        }
                    }
                    StepFooter {
                        forward: AccountButton {
                            objectName: "RevealNewCodes"
                            glyph: AccountIcons.Key
                            text: "Reveal new codes"
                            Accessible.name: "Reveal new codes"
                            command: view.model.RevealCodes
                            enabled: view.model.NotBusy
                        }
                    }
                }
                StepStack {
                    width: parent.width
                    spacing: 12
                    visible: view.model.ShowsCodes
                    HudText {
                        dim: true
                        wrapMode: Text.Wrap
                        text: "If you lose your phone, each code signs you in once. Keep them now: once you press Done or sign out, the launcher won't show them again."
                    }
                    AccountNoteLine {
                        problem: true
                        iconSize: 20
                        text: "These replace any recovery codes you saved before: the old ones no longer work."
                    }
                    Flow {
                        objectName: "NewCodesList"
                        Repeater {
                            model: view.model.RecoveryCodes
                            delegate: Row {
                                required property var modelData
                                width: 240
                                spacing: 10
                                topPadding: 3
                                bottomPadding: 3
                                HudText { dim: true; text: parent.modelData.Number }
                                TextEdit {
                                    objectName: "DeviceRecoveryCode"
                                    readOnly: true
                                    selectByMouse: true
                                    textFormat: TextEdit.PlainText
                                    font.family: Theme.monoFamily
                                    font.pixelSize: 16
                                    color: Theme.Lit
                                    text: parent.modelData.Code
                                }
                            }
                        }
                    }
                    Flow {
                        spacing: 12
                        AccountButton {
                            objectName: "CopyCodesButton"
                            inline: true
                            glyph: AccountIcons.Copy
                            text: "Copy all"
                            Accessible.name: "Copy all"
                            onClicked: view.copyCodes()
                        }
                        AccountButton {
                            id: saveCodesButton
                            objectName: "SaveCodesButton"
                            inline: true
                            glyph: AccountIcons.Save
                            text: "Save as file"
                            Accessible.name: "Save as file"
                            onClicked: view.saveCodes()
                        }
                    }
                    HudCheckBox {
                        objectName: "DevicesSavedBox"
                        text: "I've saved them somewhere safe"
                        checked: view.model.Saved
                        onToggled: view.model.Saved = checked
                    }
                    StepFooter {
                        forward: AccountButton {
                            objectName: "DoneWithCodes"
                            text: "Done"
                            Accessible.name: "Done"
                            command: view.model.DoneWithCodes
                            enabled: view.model.CanDone
                        }
                    }
                }
                AccountNoteLine { width: parent.width; visible: view.model.HasCodesNote; text: view.model.CodesNote }
                AccountNoteLine { width: parent.width; visible: view.model.HasCodesProblem; problem: true; iconName: "CodesWarn"; text: view.model.CodesProblem }
            }
        }
    }

    OctBorder {
        objectName: "EverywhereCard"
        panel: true
        danger: true
        width: view.width
        visible: view.model.IsConfirming
        // The frame places its child inside its padding: the card's inner margin.
        leftPadding: 18
        topPadding: 16
        rightPadding: 18
        bottomPadding: 18
        Column {
            objectName: "EverywhereContent"
            spacing: 12
            Item {
                width: parent.width
                implicitHeight: Math.max(26, confirmTitle.implicitHeight)
                Icon { id: confirmIcon; width: 26; height: 26; anchors.verticalCenter: parent.verticalCenter; path: AccountIcons.SignOut; foreground: Theme.ThreatReadout }
                HudText {
                    id: confirmTitle
                    x: confirmIcon.width + 10
                    width: parent.width - x
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Sign out everywhere?"
                    font.pixelSize: 22
                    font.letterSpacing: 1.2
                    foreground: Theme.ThreatReadout
                    wrapMode: Text.Wrap
                }
            }
            HudText {
                width: parent.width
                wrapMode: Text.Wrap
                foreground: Theme.Hud
                text: "Every device, this one included, forgets your sign-in. You'll need your password and authenticator again."
            }
            AccountNoteLine { width: parent.width; visible: view.model.HasProblem; problem: true; iconName: "ConfirmWarn"; text: view.model.Problem }
            StepFooter {
                width: parent.width
                forwardTakesEnter: false
                back: AccountButton {
                    objectName: "CancelEverywhere"
                    glyph: Icons.Cross
                    text: "Cancel"
                    command: view.model.CancelEverywhere
                    enabled: view.model.NotBusy
                }
                forward: AccountButton {
                    objectName: "ConfirmEverywhere"
                    danger: true
                    glyph: AccountIcons.SignOut
                    text: "Sign out everywhere"
                    command: view.model.ConfirmEverywhere
                    enabled: view.model.NotBusy
                }
            }
        }
    }
}
