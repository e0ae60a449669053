components {
  id: "label"
  component: "/main/tiny.labelc"
}
